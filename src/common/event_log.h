#pragma once

#include <QDateTime>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>

#include "common/log_line.h"

class QIODevice;

namespace zelvar {

// The operator's event log: one line per event, "[dd/mm/yyyy - hh:mm:ss] LEVEL - text"
// (common/log_line.h), stamped by the process clock. Only the newest lines are kept in
// memory; every line is announced to whoever shows it (window) and may be echoed to a
// device (headless mode). Once the error log file is on, warnings and errors also go there.
class EventLog : public QObject {
    Q_OBJECT

  public:
    static constexpr int kCapacidadePadrao = 5000;

    explicit EventLog(int capacidade = kCapacidadePadrao, QObject* parent = nullptr);
    ~EventLog() override;

    // Where a line comes from: its logging category and level. Every line has both; an
    // outside sink (the journal) keeps them as fields.
    struct Origem {
        const char* categoria;
        QtMsgType nivel;
    };
    using Sink = std::function<void(const QString& evento, const Origem& origem)>;

    // The one door of the log: every line, whoever writes it (these calls, the sinks
    // below, the Qt message handler of common/log_handler.h), comes through here with
    // its category and level; warnings and worse also reach the error log file.
    void Gravalog(const QString& evento, const Origem& origem);
    void info(const QLoggingCategory& categoria, const QString& evento) {
        Gravalog(evento, {categoria.categoryName(), QtInfoMsg});
    }
    void warning(const QLoggingCategory& categoria, const QString& evento) {
        Gravalog(evento, {categoria.categoryName(), QtWarningMsg});
    }
    void error(const QLoggingCategory& categoria, const QString& evento) {
        Gravalog(evento, {categoria.categoryName(), QtCriticalMsg});
    }
    // Shows the line without writing the error log file: for whoever wrote it there already.
    void exibir(const QString& evento, const Origem& origem);
    // A sink for the components that log through one: each line with its level, under
    // `categoria`.
    LogSink sink(const QLoggingCategory& categoria);

    // Warnings and errors also go to the error log file (GravaLogErroDisco); off until the
    // server owns its home folder.
    void setArquivoDeErros(bool ligado) { arquivoDeErros_ = ligado; }
    bool arquivoDeErros() const { return arquivoDeErros_; }

    // The kept lines, oldest first.
    QStringList linhas() const;
    int capacidade() const { return capacidade_; }

    // Each new line is also written (UTF-8, one per line) to `device`, which the caller
    // keeps open; nullptr stops the echo.
    void setEco(QIODevice* device);
    // Echo to the process's standard output.
    void setEcoStdout(bool ligado);
    // Each new line, without its time stamp, also goes to `sink` (the system journal,
    // which stamps it and keeps the category as a field); empty stops it.
    void setSink(Sink sink) { sink_ = std::move(sink); }

    // Writes the kept lines to `path` (UTF-8), replacing it. False, with the reason in `erro`,
    // when it cannot be written.
    bool salvar(const QString& path, QString* erro = nullptr) const;

    static QString formatarLinha(const QDateTime& quando, const QString& evento,
                                 QtMsgType nivel = QtInfoMsg);

  signals:
    void linhaGravada(const QString& linha);

  private:
    int capacidade_;
    std::deque<QString> linhas_;
    QIODevice* eco_ = nullptr;
    std::unique_ptr<QIODevice> stdout_;
    Sink sink_;
    std::atomic<bool> arquivoDeErros_{false};
};

// The process-wide log the server writes to.
EventLog& eventLog();

}  // namespace zelvar
