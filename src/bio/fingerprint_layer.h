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
//
// The reader captures only while a paired terminal waits for a finger (its window, state
// 31) and rests between two windows, so that it never runs long enough to overheat. A
// reading belongs to the window in which its finger was laid: one that comes after the
// window closed, or of a finger that was on the reader before the terminal began to
// wait, is dropped (with a log line), never handed over.
class FingerprintLayer : public TemplateFormConverter {
  public:
    virtual ~FingerprintLayer() = default;

    // Name of the reader in use, or nothing while there is none (none found, unplugged).
    virtual std::optional<QString> firstReaderName() = 0;
    // True when a terminal may open its window now: a reader is open, not paused, not
    // cooling down, and has rested since the last window (or a window is already open,
    // which another terminal may join).
    virtual bool canCapture() = 0;
    // The terminal waits for a finger: the reader captures while some window is open.
    // Called at every visit of the wait (it renews the window): a window that is not
    // renewed for kJanelaSemRenovarSegundos closes by itself.
    virtual void openWindow(int terminal) = 0;
    // The wait is over: once no window is open, the reader rests.
    virtual void closeWindow(int terminal) = 0;
    // A finger laid within the terminal's open window is being read (the reading is not
    // in yet): the window waits for it.
    virtual bool fingerOnReader(int terminal) = 0;
    // True while the reading of a finger laid within the terminal's open window waits to
    // be taken by capture().
    virtual bool fingerPresent(int terminal) = 0;
    // Takes that reading: its FIR text; empty when there is none, or when the finger read
    // could not be turned into a record (refused as nobody's).
    virtual QString capture(int terminal) = 0;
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

    // How long the reader rests after a window closed before another may open (seconds
    // of the process clock). With windows of kJanelaSegundos the reader is active about a
    // third of the time, which libfprint's temperature model never takes for overheating.
    static constexpr double kDescansoSegundos = 1.0;
    // How long a paired terminal waits for a finger in one window (seconds).
    static constexpr double kJanelaSegundos = 0.5;
    // A window that its terminal has not renewed for this long closes by itself (the
    // terminal left its wait without saying so: it went offline, say).
    static constexpr double kJanelaSemRenovarSegundos = 1.0;
};

}  // namespace zelvar
