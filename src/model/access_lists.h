#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "model/usuario_lista.h"

namespace zelvar {

class TVexa;

// Byte that closes every user in an access list.
inline constexpr char kSeparadorUsuario = 101;

// An encoded list and what did not go into it, for the caller to log. Users are encoded
// in list order; once one does not fit, it and every later user are left out, so the
// terminal holds an unbroken head of the list.
struct ListaAcessoCodificada {
    QByteArray bytes;
    // Users written into the block.
    int encoded = 0;
    // Valid users that did not fit the block.
    int leftOut = 0;
    // Card numbers skipped because they hold something other than decimal digits.
    QStringList invalidos;
};

// The card number left-filled with "0" up to qtdDigitos; a longer number stays whole.
QString MontarUsuario(const QString& usuario, int qtdDigitos);

// One user as the lists carry it: each full pair of digits from the left as a packed-BCD
// byte (a last single digit is not sent), then the separator. Throws ConversionError on a
// non-digit.
QByteArray CodificarUsuario(const QString& usuario, int qtdDigitos);

// The extended list image: 131072 bytes, zero-filled, the users back to back from byte 0.
ListaAcessoCodificada MontarListaAcessoEstendida(const QStringList& usuarios, int qtdDigitos);

// One packet (0 or 1) of 65536 bytes of the extended image.
QByteArray PacoteListaAcessoEstendida(const QByteArray& imagem, int pacote);

// The variable list: two bytes of length (high, low), the users, zeros up to the length.
// The length is n * qtdDigitos / 2 + n + 2 for n users, or the encoded size when the
// cards are longer than that; never above 65535.
ListaAcessoCodificada MontarListaAcessoVariavel(const QStringList& usuarios, int qtdDigitos);

// The offline list of a terminal from its cards (ListCartoes) and digit count: the
// extended image on an access-line firmware (VersaoVexa.VexaAcesso), else the variable
// list. The caller keeps the bytes in ListaOFFLine and logs what was left out.
ListaAcessoCodificada MontarListaAcesso(const TVexa& vexa);
// The same for the cards `cartoes` in place of the terminal's own.
ListaAcessoCodificada MontarListaAcesso(const TVexa& vexa, const QList<TUsuarioLista>& cartoes);

// The schedule list (5600 bytes): 08:00, 12:00, 13:00, 18:00 for each of seven days, then
// 255 to the end. The same for every terminal.
QByteArray MontarListaHorarios();

}  // namespace zelvar
