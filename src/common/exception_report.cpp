#include "common/exception_report.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#define BOOST_STACKTRACE_LINK
#include <boost/stacktrace.hpp>

#include "common/clock.h"
#include "common/private_file.h"

namespace zelvar {

namespace {

TActiveHandleException* instalado = nullptr;

QString pastaDoExecutavel() {
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                        : QDir::currentPath();
}

QString nomeDoExecutavel() {
    return QCoreApplication::instance()
               ? QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
               : QStringLiteral("zelvar");
}

QString mensagemDaExcecaoAtual() {
    const std::exception_ptr atual = std::current_exception();
    if (!atual) return QStringLiteral("término sem exceção");
    try {
        std::rethrow_exception(atual);
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("exceção desconhecida");
    }
}

[[noreturn]] void aoTerminar() {
    if (instalado) instalado->AppException(mensagemDaExcecaoAtual(), pilhaAtual());
    std::abort();
}

}  // namespace

QString pilhaAtual() {
    QString texto;
    try {
        // Skips this function's own frame.
        const boost::stacktrace::stacktrace pilha(1, static_cast<std::size_t>(-1));
        for (const auto& frame : pilha) {
            texto += QStringLiteral("0x%1 %2\n")
                         .arg(reinterpret_cast<quintptr>(frame.address()), 0, 16)
                         .arg(QString::fromStdString(boost::stacktrace::to_string(frame)));
        }
    } catch (...) {
        texto += QStringLiteral("(pilha indisponível)\n");
    }
    return texto;
}

TActiveHandleException::TActiveHandleException(const QString& pasta, const QString& nomeBase)
    : pasta_(pasta.isEmpty() ? pastaDoExecutavel() : pasta),
      nomeBase_(nomeBase.isEmpty() ? nomeDoExecutavel() : nomeBase) {
    QDir(pasta_).mkpath(QStringLiteral("Logs"));
    setLogName();
}

TActiveHandleException::~TActiveHandleException() {
    if (instalado_) {
        std::set_terminate(anterior_);
        if (instalado == this) instalado = nullptr;
    }
}

QString TActiveHandleException::setLogName() {
    return nomePara(clock().nowDateTime().date());
}

QString TActiveHandleException::nomePara(const QDate& dia) {
    logName_ = QDir(pasta_).filePath(nomeBase_ + u'_' + dia.toString(QStringLiteral("yyyyMMdd")) +
                                     QStringLiteral(".log"));
    return logName_;
}

bool TActiveHandleException::AppException(const QString& mensagem, const QString& pilha) {
    try {
        // One reading of the clock, so a report at midnight names its own day's file.
        const QDateTime agora = clock().nowDateTime();
        QFile file(nomePara(agora.date()));
        if (!openCreating(file, QIODevice::Append | QIODevice::Text, FileReaders::Service))
            return false;
        const QString quando = agora.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        QString texto = quando + u'\n' + QStringLiteral("E.Message: ") + mensagem + u'\n' + pilha;
        if (!texto.endsWith(u'\n')) texto += u'\n';
        texto += u'\n';
        const QByteArray bytes = texto.toUtf8();
        return file.write(bytes) == bytes.size() && file.flush();
    } catch (...) {
        return false;
    }
}

bool TActiveHandleException::AppException(const std::exception& e) {
    return AppException(QString::fromLocal8Bit(e.what()), pilhaAtual());
}

bool TActiveHandleException::relatarNoInstalado(const QString& mensagem) {
    return instalado && instalado->AppException(mensagem, pilhaAtual());
}

void TActiveHandleException::instalar() {
    if (instalado_) return;
    anterior_ = std::set_terminate(aoTerminar);
    instalado = this;
    instalado_ = true;
}

}  // namespace zelvar
