#pragma once

#include <QList>
#include <QString>
#include <functional>

namespace zelvar {

// What a request to resend a terminal's offline list (command 28) came to.
struct EnvioDeLista {
    // The resend is posted: the terminal's polling step starts it once idle.
    bool aceito = false;
    // People in the list read for it, and those of them the terminal's list block cannot
    // hold (the terminal gets the head of the list; the rest are refused offline).
    int pessoas = 0;
    int deFora = 0;
};

// The status text (and event-log line) of a terminal's offline list that did not fit,
// in place of the texts that say it was sent.
inline QString textoListaNaoCoube(int numero, int deFora, int pessoas) {
    return QStringLiteral(
               "Lista do equipamento %1 não coube no terminal: %2 de %3 pessoas "
               "ficaram de fora.")
        .arg(numero)
        .arg(deFora)
        .arg(pessoas);
}

// What the commands of the main application act on: communication, the terminals of the
// roster and their software release and lists. The state-machine driver implements it;
// every change of a terminal goes through its steps.
class CommandTarget {
  public:
    virtual ~CommandTarget() = default;

    // Command 0: starts communication (nothing while it runs).
    virtual void IniciaComunicacao() = 0;
    // Command 1: stops it and marks every terminal offline (nothing while stopped).
    virtual void PararPooling(int AvisaPortix) = 0;
    virtual bool comunicando() const = 0;
    // Command 7: queues a software release on terminal `CodTerminal`, validated by the
    // terminal's next polling step like a read. False when it was dropped (no such
    // terminal, or a read already waits), with a log line saying why.
    virtual bool LiberaTerminal(int CodTerminal, const QString& Cracha, const QString& Sentido,
                                int Refeicao, bool LiberaSemCritica,
                                const QString& SentidoF9F10) = 0;
    // Command 28: restarts the terminal's configuration so its offline list is sent again;
    // not accepted (with a status text saying why) when it cannot. Says how many people of
    // the list the terminal cannot hold.
    virtual EnvioDeLista EnviarLista(int IdVexa) = 0;
    // The same, told through `resposta` once the list is read: at once by default; later
    // when the list is read off the event loop (never, when communication stops before).
    virtual void pedirEnvioDeLista(int IdVexa, std::function<void(const EnvioDeLista&)> resposta) {
        resposta(EnviarLista(IdVexa));
    }
    // The numbers of the roster, in its order.
    virtual QList<int> numerosTerminais() const = 0;
    // Commands 14 and 15: the main application enrols a fingerprint (PC reader paused).
    virtual void setCadastrandoDigitalSoftware(bool v) = 0;

    // Fingerprint templates of the biometric terminals (commands 9, 11, 12, 13). Each only
    // prepares a job that the terminal's steps run; false (with a status text saying why)
    // when it cannot start. The defaults start nothing.
    // The terminals commands 9, 12 and 13 act on: every biometric terminal, or only
    // `somente` among them when it is positive.
    virtual QList<int> terminaisBiometricos(int somente) {
        (void)somente;
        return {};
    }
    // Runs `acao` for each of those terminals: at once, or, for a target that reads them
    // off the event loop, once they are read (a read that fails is logged by the target).
    virtual void porTerminaisBiometricos(int somente, std::function<void(int)> acao) {
        for (const int n : terminaisBiometricos(somente)) acao(n);
    }
    // Command 12: send the changed templates.
    virtual bool EnviarDigitais(int IdVexa) {
        (void)IdVexa;
        return false;
    }
    // Command 9: delete one badge's templates.
    virtual bool ExcluirUmaDigital(const QString& Cracha, int IdVexa) {
        (void)Cracha;
        (void)IdVexa;
        return false;
    }
    // Command 13: delete the templates of every inactive person.
    virtual bool ExcluirDigitalInativos(int IdVexa) {
        (void)IdVexa;
        return false;
    }
    // Command 11: read the terminal's templates back into the database.
    virtual bool ReceberDigitais(int IdVexa) {
        (void)IdVexa;
        return false;
    }
};

}  // namespace zelvar
