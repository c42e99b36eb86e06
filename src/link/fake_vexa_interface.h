#pragma once

#include <QHash>
#include <QList>

#include "link/vexa_interface.h"

namespace zelvar {

// Stands in for the link in unit tests of the state machine: records every call,
// accepts or refuses as told, and lets the test raise any event.
class FakeVexaInterface final : public TVexaInterface {
    Q_OBJECT
  public:
    enum class Call { InitComm, FinishComm, SendData, ReceiveData, SendResponse };

    struct Record {
        Call call;
        int numeroVexa = 0;
        quint8 comando = 0;
        QByteArray pacote;
        int numeroPacote = 0;
        int tamanhoResposta = 0;  // also the port of InitComm
        quint8 resposta = 0;
        bool accepted = false;
    };

    using TVexaInterface::TVexaInterface;

    qint16 InitComm(int porta) override;
    qint16 FinishComm() override;
    qint16 SendData(int numeroVexa, quint8 comando, const QByteArray& pacote,
                    quint8 numeroPacote) override;
    qint16 ReceiveData(int numeroVexa, quint8 comando, int tamanhoResposta) override;
    qint16 SendResponse(int numeroVexa, quint8 resposta) override;
    void setExpectedAddress(int numeroVexa, const QString& endereco) override;
    void setSiteKey(const QByteArray& key) override { siteKey = key; }

    // Every call refuses (returns 0) while set; the refused calls are recorded too.
    void setRefuse(bool refuse) { refuse_ = refuse; }

    const QList<Record>& calls() const { return calls_; }
    // The calls to one terminal, in order.
    QList<Record> callsFor(int numeroVexa) const;
    const Record* lastCall() const { return calls_.isEmpty() ? nullptr : &calls_.last(); }
    void clearCalls() { calls_.clear(); }

    // Raise events as the real link would (synchronously).
    void raiseConnected(int n) { emit OnConnected(n); }
    void raiseAck(int n, quint8 c) { emit OnAck(n, c); }
    void raiseNack(int n, quint8 c) { emit OnNack(n, c); }
    void raiseTimeout(int n, quint8 c) { emit OnTimeout(n, c); }
    void raiseData(int n, quint8 c, const QByteArray& d) { emit OnData(n, c, d); }
    void raiseTicket(int n, const QByteArray& d, bool answer = false) {
        emit OnTicket(n, d, answer);
    }
    void raiseDisconnected(int n) { emit OnDisconnected(n); }

    QHash<int, QString> expectedAddresses;
    QByteArray siteKey;

  private:
    qint16 record(Record r);

    bool refuse_ = false;
    QList<Record> calls_;
};

}  // namespace zelvar
