/*
 * Packs a terminal's reader, keypad and fingerprint settings into the input-forms number for
 * offline and online mode, and empties its online ticket queue. Both modes share one builder and
 * differ only in the urn case.
 */
#include "model/vexa_utils.h"

#include "protocol/utils.h"

namespace zelvar {

namespace {

QString bit(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

QString direcao(int valor) {
    switch (valor) {
        case ValorLeitor::SOMENTE_ENTRADA:
            return QStringLiteral("001");
        case ValorLeitor::SOMENTE_SAIDA:
            return QStringLiteral("010");
        case ValorLeitor::ENTRADA_SAIDA:
            return QStringLiteral("011");
        default:
            return QStringLiteral("100");
    }
}

// Builds the byte as a string of eight binary digits, so each branch must yield seven before the
// keypad digit closes it. One entry-only reader without fingerprint, keypad on: 1000, 001 and 1
// give 10000011.
int formasEntrada(const TVexa& v, bool offline) {
    const QString k = bit(v.HabilitaTeclado);
    QString bits;
    if (v.Biometrico) {
        bits = QStringLiteral("01") + bit(v.Identificacao == 1) + bit(v.Verificacao == 1);
        if (v.DoisLeitores) {
            if (offline && v.Urna && v.ValorLeitor1 == 4)
                bits += QStringLiteral("100");
            else
                bits += QStringLiteral("0") + bit(v.ValorLeitor1 != 0) + bit(v.ValorLeitor2 != 0);
        } else if (v.ValorLeitor1 == 4) {
            bits += QStringLiteral("100");
        } else {
            bits += QStringLiteral("0") + bit(v.ValorLeitor1 != 0) + QStringLiteral("0");
        }
    } else if (v.DoisLeitores) {
        // Reader 2 comes before reader 1 in the digits.
        bits = QStringLiteral("1") + direcao(v.ValorLeitor2) + direcao(v.ValorLeitor1);
    } else {
        bits = QStringLiteral("1000") + direcao(v.ValorLeitor1);
    }
    return BinarioToDecimal(bits + k).toInt();
}

}  // namespace

int ConfigurarEntradas(const TVexa& VexaAtual) {
    return formasEntrada(VexaAtual, true);
}

int ConfigurarEntradaOnline(const TVexa& VexaAtual) {
    return formasEntrada(VexaAtual, false);
}

void LimparListaBilhetesOnline(TVexa& VexaAtual) {
    VexaAtual.ListaDeBilhetesOnLine.clear();
    // The refusal mark goes with the queue; left set, the idle step would still answer a read that
    // has been dropped.
    VexaAtual.unreadableReadRefusal = false;
}

}  // namespace zelvar
