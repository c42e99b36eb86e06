#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include "protocol/template_form.h"

namespace zelvar {

// The PC fingerprint layer: the reader on the server's PC, its text-encoded records
// (FIR text), the 1:N identification index and the template-form conversions. The server
// only ever talks to this interface; the implementation lives elsewhere.
class FingerprintLayer : public TemplateFormConverter {
  public:
    virtual ~FingerprintLayer() = default;

    // Name of the first reader attached, or nothing when there is none.
    virtual std::optional<QString> firstReaderName() = 0;
    // True while a finger lies on the reader.
    virtual bool fingerPresent() = 0;
    // One capture for verification; the FIR text, or an empty text when nothing was read
    // within timeoutMs.
    virtual QString capture(int timeoutMs) = 0;

    // Identification index: pairs of FIR text and user number (the person's code).
    virtual void clearIndex() = 0;
    virtual bool addToIndex(const QString& firText, int userId) = 0;
    virtual bool removeFromIndex(int userId) = 0;
    // The user whose record matches at the given security level (1 lowest .. 9 highest).
    virtual std::optional<int> identify(const QString& firText, int securityLevel) = 0;

    // One FIR text from two templates of the given form (two fingers of one person);
    // empty on failure.
    virtual QString firFromTemplates(const QByteArray& finger1, const QByteArray& finger2,
                                     MinutiaeForm form) = 0;
    // convertTemplate (TemplateFormConverter): a template from one minutiae form to the
    // other; nothing on failure.
};

}  // namespace zelvar
