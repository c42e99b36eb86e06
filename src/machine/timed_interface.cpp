/*
 * Sends and receives pass through to the real interface, and both results go through one shared
 * step that updates the terminal's send times.
 */
#include "machine/timed_interface.h"

#include "model/lista_de_vexas.h"
#include "protocol/utils.h"

namespace zelvar {

qint16 TimedVexaInterface::SendData(int numeroVexa, quint8 comando, const QByteArray& pacote,
                                    quint8 numeroPacote) {
    return carimbar(numeroVexa, real_.SendData(numeroVexa, comando, pacote, numeroPacote));
}

qint16 TimedVexaInterface::ReceiveData(int numeroVexa, quint8 comando, int tamanhoResposta) {
    return carimbar(numeroVexa, real_.ReceiveData(numeroVexa, comando, tamanhoResposta));
}

qint16 TimedVexaInterface::carimbar(int numeroVexa, qint16 resultado) {
    // Zero leaves both ticks untouched.
    if (resultado == 0) return resultado;
    if (TVexa* v = roster_.getVexaPorID(numeroVexa)) {
        // Shift the old tick first; in reverse order both fields would hold the same moment.
        v->envioAnteriorTick = v->ultimoEnvioTick;
        v->ultimoEnvioTick = Retornar_SegundosSys();
    }
    return resultado;
}

}  // namespace zelvar
