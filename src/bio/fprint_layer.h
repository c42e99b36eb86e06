#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "bio/fingerprint_layer.h"
#include "common/log_line.h"

namespace zelvar {

// The PC fingerprint layer on libfprint 2. The reader works on a thread of its own, with
// its own GLib main context: libfprint compares a finger with every print of the index in
// the thread that runs the reader's answers, and a large index takes seconds, which the
// server's loop must not wait for. Every libfprint call that waits (opening, closing,
// capturing, identifying) runs there; the server's thread only posts requests to it and
// takes its answers as queued events, so the Qt event loop is never held (the search for
// readers at start() is the one exception: start-up only).
//
// What the reader does is decided on the server's thread, by the process clock:
// - it captures (one identification against the index, again and again) only while a
//   paired terminal's window is open (openWindow), and rests kDescansoSegundos after the
//   last window closed (canCapture says when another may open);
// - a reading belongs to the window in which its finger was laid: a reading that comes
//   after that window closed, or of a finger that lay on the reader before the terminal
//   began to wait, is dropped with a log line. libfprint's virtual reader keeps an image
//   written while it rests and reads it as soon as the next capture waits for a finger,
//   before the reader's thread gets round to anything of low priority: such a finger was
//   there before the capture. It belongs to the wait when the capture before ended at most
//   the rest (and kFolgaEmendaSegundos) earlier without a reading (one wait, windows and
//   rests), and is stale otherwise (the terminal was busy, the reader paused, cooling or
//   away);
// - libfprint's temperature model is obeyed: a reader that says it is too hot is left
//   alone until it says it cooled (one line each way);
// - a reader that goes away (libfprint's "removed", or the virtual reader's socket gone)
//   is looked for again every kProcuraSegundos and used again when found;
// - failures are logged once per episode, with a count when it ends (EpisodeLog).
// A timer of the layer calls service() every kServicoMs; tests call it after moving the
// clock by hand.
//
// A FIR text is a print as libfprint serialises it, in base64, a "." and the SHA-256 of the
// print in hexadecimal: libfprint does not survive a damaged print, so a text whose digest
// does not match is refused before it gets there. Prints are tied to the
// driver that made them: a print enrolled on one kind of reader does not match on
// another. The terminals' templates have no libfprint form, so firFromTemplates and
// convertTemplate always fail (and say so once in the log).
class FprintLayer : public FingerprintLayer {
  public:
    using LogSink = ::zelvar::LogSink;

    explicit FprintLayer(LogSink log = {});
    ~FprintLayer() override;
    FprintLayer(const FprintLayer&) = delete;
    FprintLayer& operator=(const FprintLayer&) = delete;

    // ConectaDLLVeridact: looks for readers and opens the first, waiting at most
    // `timeoutMs` for it (start-up only). Logs "Tatu USB conectado <name>" or "Nenhum Tatu
    // USB conectado."; returns whether a reader is open. A reader plugged in later (or
    // back) is found by service().
    bool start(int timeoutMs = 5000);

    std::optional<QString> firstReaderName() override;
    bool canCapture() override;
    void openWindow(int terminal) override;
    void closeWindow(int terminal) override;
    bool fingerOnReader(int terminal) override;
    bool fingerPresent(int terminal) override;
    QString capture(int terminal) override;
    void setPaused(bool paused) override;

    void clearIndex() override;
    bool addToIndex(const QString& firText, int userId) override;
    bool removeFromIndex(int userId) override;
    std::optional<int> identify(const QString& firText, int securityLevel) override;
    int indexSize() const;

    QString firFromTemplates(const QByteArray& finger1, const QByteArray& finger2,
                             MinutiaeForm form) override;
    std::optional<QByteArray> convertTemplate(const QByteArray& tpl, MinutiaeForm from,
                                              MinutiaeForm to) override;

    // Closes the windows nobody renewed, watches the virtual reader's socket, looks for
    // a reader that went away, asks a reader that is cooling down its temperature.
    void service();

    // The reader captures for the terminal's open window and has taken whatever it had
    // been given before (a finger from now on is laid within the window): for tests, which
    // lay a finger only then.
    bool readyForFinger(int terminal) const;
    // Captures the reader has begun since start (each one an identification or a capture
    // of libfprint): for tests and diagnostics.
    int capturesStarted() const;
    // The reader said it is too hot and has not said it cooled yet.
    bool coolingDown() const;
    // Failures of the reader in the episode under way (0 when it works).
    int failureCount() const;

    // A finger identified later than this after it was laid is dropped with a log line,
    // not released: with a large index, matching takes seconds per thousand prints.
    static constexpr int kLimiteIdentificacaoMs = 5000;
    void setIdentificationLimitMs(int ms);
    // Two windows with at most the rest and this much between them are one wait: a finger
    // laid during that rest is read at the start of the next window and is the wait's.
    static constexpr double kFolgaEmendaSegundos = 0.7;
    // A reader that went away is looked for again this often (seconds).
    static constexpr double kProcuraSegundos = 1.0;
    // The virtual reader's socket is looked at this often (seconds).
    static constexpr double kVigiaSegundos = 0.5;
    // A reader cooling down is asked its temperature this often (seconds), besides
    // libfprint's own notice.
    static constexpr double kTemperaturaSegundos = 5.0;
    static constexpr int kServicoMs = 100;

    struct Worker;

  private:
    std::shared_ptr<Worker> w_;
};

// Enrols one finger on the first reader found, in the calling thread (for tools): the
// finger is laid on the reader as many times as the reader asks; `wantsAnotherPress` runs
// (on the calling thread) each time a press was taken and the enrolment wants one more. The
// FIR text, or empty with the reason in `error`.
QString enrolOnFirstReader(QString* error = nullptr,
                           const std::function<void()>& wantsAnotherPress = {});

}  // namespace zelvar
