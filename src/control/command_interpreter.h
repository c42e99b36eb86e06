#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "common/log_line.h"

namespace zelvar {

class CommandServer;
class CommandTarget;
class TerminalTable;
class MainAppNotifier;
class FingerprintLayer;
class PcPrintStore;

// InterpretaComando: runs the command lines of the main application that arrive on the
// command port. Field 0 is the command number:
//   0 start communication        1 stop communication      7 software release
//   8 add a print to the PC reader      10 report every online mark
//   14/15 fingerprint enrolment running / over (the PC reader pauses)
//   16 remove a person from the PC reader  28 resend the offline list  1126 close the server
//   9 delete a badge's templates on the biometric terminals     11 read a terminal's back
//   12 send the changed templates      13 delete the templates of inactive people
// An unknown number or a line whose number is not a number gets
// a status text too. A failure inside a command is logged and goes no further.
class CommandInterpreter : public QObject {
    Q_OBJECT
  public:
    using LogSink = ::zelvar::LogSink;

    // `terminais` and `notificador` may be null (command 10 then reports nothing).
    CommandInterpreter(CommandServer& servidor, CommandTarget& alvo, const TerminalTable* terminais,
                       MainAppNotifier* notificador, LogSink log = {}, QObject* parent = nullptr);

    // Command 1126 after communication stopped: what closes the server. A remote close
    // never asks the operator.
    void setEncerrar(std::function<void()> encerrar) { encerrar_ = std::move(encerrar); }

    // Commands 8 and 16: the PC reader's index and its prints in the database. Without a
    // reader (null) both log that there is none.
    void setLeitorPc(FingerprintLayer* leitor, const PcPrintStore* digitais) {
        leitorPc_ = leitor;
        digitaisPc_ = digitais;
    }

    // A server of a pair that is standby answers every command but 1126 with the text
    // `emEspera` gives (empty while active) and does nothing else.
    void setEmEspera(std::function<QString()> emEspera) { emEspera_ = std::move(emEspera); }

    void InterpretaComando(const QString& linha);

  private:
    void liberaTerminal(const QStringList& campos);
    void reportarMarcas();
    void incluirDigitalPc(const QStringList& campos);
    void excluirDigitalPc(const QStringList& campos);
    void enviarListas(const QStringList& campos);
    void excluirDigital(const QStringList& campos);
    // `acao` for each biometric terminal (or only `somente`); a failure is logged per terminal.
    void porTerminal(int somente, const std::function<void(int)>& acao);
    void porTerminalBiometrico(int numero, int somente);
    void encerrar();
    void invalido(const QString& linha);
    void log(const QString& texto, QtMsgType nivel = QtInfoMsg) const;

    CommandServer& servidor_;
    CommandTarget& alvo_;
    const TerminalTable* terminais_;
    MainAppNotifier* notificador_;
    LogSink log_;
    std::function<void()> encerrar_;
    std::function<QString()> emEspera_;
    FingerprintLayer* leitorPc_ = nullptr;
    const PcPrintStore* digitaisPc_ = nullptr;
};

}  // namespace zelvar
