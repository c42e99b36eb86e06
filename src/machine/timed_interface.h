#pragma once

#include "link/vexa_interface.h"

namespace zelvar {

class TListaDeVexas;

// The communication interface as the steps see it: every call goes to the real one, and
// each command a terminal accepts is stamped on its record (TVexa::ultimoEnvioTick, and
// the one before in envioAnteriorTick), so that the event intake can tell an answer that
// comes after a silence long enough to have dropped the terminal to offline mode. Its
// events are the real interface's; nothing connects to this one.
class TimedVexaInterface final : public TVexaInterface {
  public:
    TimedVexaInterface(TVexaInterface& real, TListaDeVexas& roster)
        : real_(real), roster_(roster) {}

    qint16 InitComm(int porta) override { return real_.InitComm(porta); }
    qint16 FinishComm() override { return real_.FinishComm(); }
    qint16 SendData(int numeroVexa, quint8 comando, const QByteArray& pacote,
                    quint8 numeroPacote) override;
    qint16 ReceiveData(int numeroVexa, quint8 comando, int tamanhoResposta) override;
    qint16 SendResponse(int numeroVexa, quint8 resposta) override {
        return real_.SendResponse(numeroVexa, resposta);
    }
    void setExpectedAddress(int numeroVexa, const QString& endereco) override {
        real_.setExpectedAddress(numeroVexa, endereco);
    }
    void setSiteKey(const QByteArray& key) override { real_.setSiteKey(key); }

  private:
    qint16 carimbar(int numeroVexa, qint16 resultado);

    TVexaInterface& real_;
    TListaDeVexas& roster_;
};

}  // namespace zelvar
