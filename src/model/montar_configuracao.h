#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

namespace zelvar {

class TVexa;

// Fills the terminal's configuration record from its settings just before it is sent, in
// the given mode (MODO_OFF_LINE / MODO_ON_LINE). Also settles the terminal's Catraca flag
// and reader directions, which later steps read as adjusted. A master card that is not a
// number is left out (7 zero bytes, as without one) and the rest is assembled; the card
// is then given back in `masterInvalido` (cleared otherwise) for the caller to report.
// Never throws: on any other failure the terminal goes to ESTADO_RECONECTAR, fields
// already set keep their new values, and false is returned.
bool MontarConfiguracaoVexa(quint8 modo, TVexa& VexaLocal, QString* masterInvalido = nullptr);

// Relay functions and sensor events, by relay mode.
void ConfigurarAcionamento(TVexa& VexaLocal);
// Reader type, when the card standard is one the block knows.
void ConfigurarPadraoCartao(TVexa& VexaLocal);
// Default direction of the proximity readers.
void DefinirDefaultProximidade(TVexa& VexaLocal);
// Reader directions of a turnstile, by readers, release direction and urn.
void DefineValoresParaConfigurarLeitores(TVexa& VexaLocal);
// Master card number to 7 packed-BCD bytes: its first 14 characters, "0"-filled on the
// left, two digits a byte. Throws ConversionError on a non-digit.
std::array<quint8, 7> ConverterNumeroMaster(const QString& NumMaster);

}  // namespace zelvar
