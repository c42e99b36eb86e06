#include "common/event_log.h"

#include <QFile>
#include <QSaveFile>
#include <cstdio>

#include "common/clock.h"
#include "common/error_log_file.h"
#include "common/private_file.h"

namespace zelvar {

EventLog::EventLog(int capacidade, QObject* parent)
    : QObject(parent), capacidade_(capacidade > 0 ? capacidade : 1) {}

EventLog::~EventLog() = default;

QString EventLog::formatarLinha(const QDateTime& quando, const QString& evento, QtMsgType nivel) {
    return logLine(quando, nivel, evento);
}

void EventLog::Gravalog(const QString& evento, const Origem& origem) {
    if (arquivoDeErros_ && isWarningOrWorse(origem.nivel)) GravaLogErroDisco(evento, origem.nivel);
    exibir(evento, origem);
}

LogSink EventLog::sink(const QLoggingCategory& categoria) {
    const char* nome = categoria.categoryName();
    return [this, nome](QtMsgType nivel, const QString& evento) {
        Gravalog(evento, {nome, nivel});
    };
}

void EventLog::exibir(const QString& evento, const Origem& origem) {
    if (sink_) sink_(evento, origem);
    const QString linha = formatarLinha(clock().nowDateTime(), evento, origem.nivel);
    linhas_.push_back(linha);
    while (linhas_.size() > static_cast<std::size_t>(capacidade_)) linhas_.pop_front();
    if (eco_) {
        eco_->write(linha.toUtf8() + '\n');
        if (auto* file = qobject_cast<QFile*>(eco_)) file->flush();
    }
    emit linhaGravada(linha);
}

QStringList EventLog::linhas() const {
    return QStringList(linhas_.begin(), linhas_.end());
}

void EventLog::setEco(QIODevice* device) {
    eco_ = device;
}

void EventLog::setEcoStdout(bool ligado) {
    if (!ligado) {
        if (eco_ == stdout_.get()) eco_ = nullptr;
        stdout_.reset();
        return;
    }
    if (!stdout_) {
        auto out = std::make_unique<QFile>();
        if (!out->open(stdout, QIODevice::WriteOnly)) return;
        stdout_ = std::move(out);
    }
    eco_ = stdout_.get();
}

bool EventLog::salvar(const QString& path, QString* erro) const {
    // Written aside and renamed, so a failed save never leaves half a file.
    createIfMissing(path, FileReaders::Service);
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        for (const QString& linha : linhas_) file.write(linha.toUtf8() + '\n');
        if (file.commit()) return true;
    }
    if (erro) *erro = file.errorString();
    return false;
}

EventLog& eventLog() {
    static EventLog log;
    return log;
}

}  // namespace zelvar
