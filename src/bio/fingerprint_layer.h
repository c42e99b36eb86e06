#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include "protocol/template_form.h"

namespace zelvar {

// The PC fingerprint layer: the reader on the server's PC, its text-encoded records
// (FIR text), the 1:N identification index and the template-form conversions. The server
// only ever talks to this interface; the implementation lives elsewhere. No call blocks:
// the reader works on its own and the server takes what it has read.
class FingerprintLayer : public TemplateFormConverter {
  public:
    virtual ~FingerprintLayer() = default;

    // Name of the reader in use, or nothing while there is none (none found, unplugged).
    virtual std::optional<QString> firstReaderName() = 0;
    // True while a finger read on the reader waits to be taken by capture().
    virtual bool fingerPresent() = 0;
    // Takes the finger read: its FIR text, or an empty text when no finger was read (or
    // it could not be turned into a record). Never waits: a caller that may wait for a
    // finger asks again until its own `timeoutMs` has passed.
    virtual QString capture(int timeoutMs) = 0;
    // The main application enrols a finger on the same reader: no reading is made while
    // paused, and a finger read before the pause is dropped.
    virtual void setPaused(bool paused) = 0;

    // Identification index: pairs of FIR text and user number (the person's code).
    virtual void clearIndex() = 0;
    virtual bool addToIndex(const QString& firText, int userId) = 0;
    virtual bool removeFromIndex(int userId) = 0;
    // The user whose record matches a FIR text taken by capture(), at the given security
    // level (1 lowest .. 9 highest); nothing when none matches.
    virtual std::optional<int> identify(const QString& firText, int securityLevel) = 0;

    // One FIR text from two templates of the given form (two fingers of one person);
    // empty on failure.
    virtual QString firFromTemplates(const QByteArray& finger1, const QByteArray& finger2,
                                     MinutiaeForm form) = 0;
    // convertTemplate (TemplateFormConverter): a template from one minutiae form to the
    // other; nothing on failure.
};

}  // namespace zelvar
