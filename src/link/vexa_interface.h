#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtGlobal>

namespace zelvar {

// The calls and events through which the server reaches every terminal. Terminals are
// addressed by their number. Each call returns non-zero when accepted; replies come back
// later as events, raised on the owner's thread from its event loop.
class TVexaInterface : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~TVexaInterface() override = default;

    // Opens communication on a TCP port.
    virtual qint16 InitComm(int porta) = 0;
    // Why the last InitComm refused, in a line for the operator; empty when it opened or
    // the implementation cannot tell.
    virtual QString lastError() const { return {}; }
    // Closes communication; no event is raised after it.
    virtual qint16 FinishComm() = 0;
    // Raises now, before returning, the events of everything the terminals have already
    // sent (received by the system, or read and not yet raised), so that a stop that
    // follows loses none of it. Never waits for more. Nothing to do by default.
    virtual void entregarRecebidos() {}
    // Queues a command with its data (may be empty); the answer comes as OnAck, OnNack,
    // OnData or OnTimeout.
    virtual qint16 SendData(int numeroVexa, quint8 comando, const QByteArray& pacote,
                            quint8 numeroPacote) = 0;
    // Queues a request for tamanhoResposta bytes; the answer comes as OnData.
    virtual qint16 ReceiveData(int numeroVexa, quint8 comando, int tamanhoResposta) = 0;
    // Answers the oldest ticket of the terminal still waiting for an answer.
    virtual qint16 SendResponse(int numeroVexa, quint8 resposta) = 0;

    // Peer checks, set before or while communicating. An empty address lets the terminal
    // connect from anywhere; an empty key turns authentication off.
    virtual void setExpectedAddress(int numeroVexa, const QString& endereco) = 0;
    virtual void setSiteKey(const QByteArray& key) = 0;

  signals:
    void OnConnected(int lngVexaID);
    void OnAck(int lngVexaID, quint8 bytCommand);
    void OnNack(int lngVexaID, quint8 bytCommand);
    void OnTimeout(int lngVexaID, quint8 bytCommand);
    void OnData(int lngVexaID, quint8 bytCommand, const QByteArray& bytData);
    void OnTicket(int lngVexaID, const QByteArray& bytData, bool blnAnswerAck);
    void OnDisconnected(int lngVexaID);
};

}  // namespace zelvar
