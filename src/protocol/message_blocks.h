#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace zelvar {

// A display block stands for the two 16-character lines: byte 0 is a marker (254 with a
// message, 255 without), bytes 1..15 the rest of line 1, bytes 16..31 line 2. Texts are
// written as WIN1252, blank-filled and cut to their place.
inline constexpr quint8 kMarcaComMensagem = 254;
inline constexpr quint8 kMarcaSemMensagem = 255;
inline constexpr int kTamBlocoMensagem = 32;

// Standard message: one block with the online message on line 2, then 255 (33 bytes).
QByteArray MontarMensagemPadrao(const QString& mensagemPadraoOn);

// Online input forms (5 bytes): digits, 1, the online input-forms byte, 10, 17.
QByteArray MontarFormasEntradaOnline(int qtdDigitos, quint8 formasEntrada);

// Input forms that freeze the terminal's inputs while the server works (5 bytes).
QByteArray MontarBloqueioEntradas();

// The offline display messages: 13 blocks, three with texts (416 bytes).
QByteArray MontarMensagensOffline();

// Seconds without a command from the server after which a terminal given the change-over
// configuration (mode 2, with online pings) falls back to offline mode on its own.
inline constexpr quint8 kLimiteMudancaOffLine = 20;

// Online/offline change-over configuration (72 bytes): eight parameters, then the online
// and the offline message blocks.
QByteArray MontarConfigMudancaOnOff(quint8 formasEntradaOffline, quint8 qtdDigitosCartao,
                                    const QString& mensagemPadraoOn,
                                    const QString& mensagemPadraoOff);

// Refused message (33 bytes): the 32 characters from byte 0, no marker, then 255. A longer
// text is cut to the block: nothing is ever written past byte 31.
QByteArray MontarMensagemAcessoNegado(const QString& mensagem);

// Released message (33 bytes): a text of at most 16 characters goes to line 2 behind the
// marker; a longer one is laid out like the refused message.
QByteArray MontarMensagemAcessoLiberado(const QString& mensagem);

// Urn message (33 bytes): "RECOLHENDO CART." on line 2.
QByteArray MontarMensagemUrna();

}  // namespace zelvar
