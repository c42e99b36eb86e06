#pragma once

#include <QDate>
#include <QString>
#include <exception>

namespace zelvar {

// The stack of the calling thread, one frame per line (address, procedure, source line
// where known), the caller's own frame first.
QString pilhaAtual();

// The daily report of failures that no handler caught. One file per day beside the
// executable (or in the folder it is given), named like the executable with
// "_yyyymmdd.log"; each report is the date and time, "E.Message: " with the message, the
// stack, and an empty line.
class TActiveHandleException {
  public:
    // `pasta`: where the reports go, empty for the executable's folder; a "Logs" folder
    // is created there. `nomeBase`: the file name's start, empty for the executable's.
    explicit TActiveHandleException(const QString& pasta = {}, const QString& nomeBase = {});
    ~TActiveHandleException();
    TActiveHandleException(const TActiveHandleException&) = delete;
    TActiveHandleException& operator=(const TActiveHandleException&) = delete;

    // The file of today's reports (process clock).
    QString setLogName();

    // Appends one report; false when the file could not be written. Never throws.
    bool AppException(const QString& mensagem, const QString& pilha);
    bool AppException(const std::exception& e);

    // Makes this reporter the last resort: an exception that escapes everything is
    // reported before the process ends. Undone by the destructor.
    void instalar();

    // One report, with the stack of the caller, through the reporter made the last resort
    // by instalar(); false when there is none or the file could not be written. Never
    // throws.
    static bool relatarNoInstalado(const QString& mensagem);

  private:
    QString nomePara(const QDate& dia);

    QString pasta_;
    QString nomeBase_;
    QString logName_;
    std::terminate_handler anterior_ = nullptr;
    bool instalado_ = false;
};

}  // namespace zelvar
