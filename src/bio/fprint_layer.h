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
// server's loop must not wait for. The thread keeps one identification running against
// the index and leaves each finger it reads, with the user it matched, for the server to
// take. The layer is used from the thread of the Qt event loop (its log lines arrive
// there).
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
    // USB conectado."; returns whether a reader is open. Identification starts at once.
    bool start(int timeoutMs = 5000);

    std::optional<QString> firstReaderName() override;
    bool fingerPresent() override;
    QString capture(int timeoutMs) override;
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

    // A finger read is dropped when nobody took it within this time.
    static constexpr int kValidadeLeituraMs = 10000;
    // A finger identified later than this after it was laid is dropped with a log line,
    // not released: with a large index, matching takes seconds per thousand prints.
    static constexpr int kLimiteIdentificacaoMs = 5000;
    void setIdentificationLimitMs(int ms);

    struct Worker;

  private:
    std::shared_ptr<Worker> w_;
};

// Enrols one finger on the first reader found, in the calling thread (for tools): the
// finger is laid on the reader as many times as the reader asks. The FIR text, or empty
// with the reason in `error`.
QString enrolOnFirstReader(QString* error = nullptr);

}  // namespace zelvar
