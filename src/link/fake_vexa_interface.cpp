/*
 * Implements the link interface without any communication. Each operation puts its arguments in a
 * Record and passes it to record(), which answers by the refuse switch and keeps the call for the
 * test to read.
 */
#include "link/fake_vexa_interface.h"

namespace zelvar {

qint16 FakeVexaInterface::record(Record r) {
    // Overwrites the false that each caller passes as the last field.
    r.accepted = !refuse_;
    calls_.append(r);
    return r.accepted ? 1 : 0;
}

qint16 FakeVexaInterface::InitComm(int porta) {
    // The fields are filled by position, so reordering Record would shift the values in all these
    // calls.
    return record({Call::InitComm, 0, 0, {}, 0, porta, 0, false});
}

qint16 FakeVexaInterface::FinishComm() {
    return record({Call::FinishComm, 0, 0, {}, 0, 0, 0, false});
}

qint16 FakeVexaInterface::SendData(int numeroVexa, quint8 comando, const QByteArray& pacote,
                                   quint8 numeroPacote) {
    return record({Call::SendData, numeroVexa, comando, pacote, numeroPacote, 0, 0, false});
}

qint16 FakeVexaInterface::ReceiveData(int numeroVexa, quint8 comando, int tamanhoResposta) {
    return record({Call::ReceiveData, numeroVexa, comando, {}, 0, tamanhoResposta, 0, false});
}

qint16 FakeVexaInterface::SendResponse(int numeroVexa, quint8 resposta) {
    return record({Call::SendResponse, numeroVexa, 0, {}, 0, 0, resposta, false});
}

void FakeVexaInterface::setExpectedAddress(int numeroVexa, const QString& endereco) {
    if (endereco.trimmed().isEmpty())
        expectedAddresses.remove(numeroVexa);
    else
        expectedAddresses.insert(numeroVexa, endereco.trimmed());
}

// InitComm and FinishComm are stored under number 0, so callsFor(0) finds them.
QList<FakeVexaInterface::Record> FakeVexaInterface::callsFor(int numeroVexa) const {
    QList<Record> out;
    for (const auto& r : calls_)
        if (r.numeroVexa == numeroVexa) out.append(r);
    return out;
}

}  // namespace zelvar
