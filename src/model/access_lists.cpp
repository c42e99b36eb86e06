/*
 * Turns card numbers into the byte blocks of an offline access list, and builds the fixed schedule
 * block. Both list forms share one loop that adds users until a fit test fails; they differ in
 * that test and in the framing and zero padding applied afterwards. The terminal's firmware flag
 * picks the form.
 */
#include "model/access_lists.h"

#include <algorithm>
#include <functional>

#include "model/vexa.h"
#include "protocol/constantes.h"
#include "protocol/utils.h"

namespace zelvar {

namespace {

// Only ASCII digits pass, so signs, spaces and digits of other scripts fail; an empty string
// passes.
bool apenasDigitos(const QString& s) {
    return std::all_of(s.begin(), s.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// Appends users to `out` while `cabe(bytes so far, users so far, next user)` says the next
// one fits; invalid numbers are skipped and listed.
ListaAcessoCodificada codificarEnquantoCouber(
    const QStringList& usuarios, int qtdDigitos,
    const std::function<bool(qsizetype, int, const QByteArray&)>& cabe) {
    ListaAcessoCodificada r;
    for (qsizetype i = 0; i < usuarios.size(); ++i) {
        const QString& u = usuarios[i];
        if (!apenasDigitos(u)) {
            r.invalidos << u;
            continue;
        }
        const QByteArray codificado = CodificarUsuario(u, qtdDigitos);
        if (!cabe(r.bytes.size(), r.encoded, codificado)) {
            // Counting starts at the user that did not fit. With the copy below, each input user
            // ends up in exactly one of encoded, leftOut or invalidos.
            r.leftOut = static_cast<int>(
                std::count_if(usuarios.begin() + i, usuarios.end(), apenasDigitos));
            std::copy_if(usuarios.begin() + i, usuarios.end(), std::back_inserter(r.invalidos),
                         [](const QString& s) { return !apenasDigitos(s); });
            break;
        }
        r.bytes += codificado;
        ++r.encoded;
    }
    return r;
}

qsizetype comprimentoVariavel(int usuarios, int qtdDigitos, qsizetype codificados) {
    // The product is halved, not each user's digits: 3 users of 5 digits give 7 + 3 + 2 = 12,
    // while their encoded bytes need 9 + 2 = 11, so one zero pads the block.
    const qsizetype formula = qsizetype(usuarios) * qtdDigitos / 2 + usuarios + 2;
    return std::max(formula, codificados + 2);
}

}  // namespace

QString MontarUsuario(const QString& usuario, int qtdDigitos) {
    return Formata(usuario, qtdDigitos);
}

QByteArray CodificarUsuario(const QString& usuario, int qtdDigitos) {
    // The list builders filter with the same test beforehand, so this throw concerns direct
    // callers.
    if (!apenasDigitos(usuario)) {
        throw ConversionError("'" + usuario.toStdString() + "' is not a valid card number");
    }
    const QString digitos = MontarUsuario(usuario, qtdDigitos);
    QByteArray b;
    // With 6 digits, "1234" becomes "001234" and is sent as 0x00 0x12 0x34, then the separator.
    for (qsizetype k = 0; k + 1 < digitos.size(); k += 2) {
        b += static_cast<char>(IntegerToBCD(digitos.mid(k, 2).toInt()));
    }
    b += kSeparadorUsuario;
    return b;
}

ListaAcessoCodificada MontarListaAcessoEstendida(const QStringList& usuarios, int qtdDigitos) {
    const qsizetype tamanho = TAM::TCMD_ENVIAR_LISTA_VEXA_ACESSO;
    ListaAcessoCodificada r = codificarEnquantoCouber(
        usuarios, qtdDigitos, [tamanho](qsizetype usados, int, const QByteArray& proximo) {
            return usados + proximo.size() <= tamanho;
        });
    // The fit test kept the users within the image size, so this count cannot be negative.
    r.bytes.append(tamanho - r.bytes.size(), '\0');
    return r;
}

QByteArray PacoteListaAcessoEstendida(const QByteArray& imagem, int pacote) {
    const qsizetype tamanho = TAM::TCMD_LISTA_VEXA_ACESSO_PACK;
    // Packet 1 starts at byte 65536; an image that ends early yields fewer bytes, and the zeros
    // below complete the packet.
    QByteArray p = imagem.mid(qsizetype(pacote) * tamanho, tamanho);
    p.append(tamanho - p.size(), '\0');
    return p;
}

ListaAcessoCodificada MontarListaAcessoVariavel(const QStringList& usuarios, int qtdDigitos) {
    const qsizetype maximo = TAM::TCMD_ENVIAR_LISTA_ACESSO_VARIAVEL;
    ListaAcessoCodificada r = codificarEnquantoCouber(
        usuarios, qtdDigitos,
        [maximo, qtdDigitos](qsizetype usados, int incluidos, const QByteArray& proximo) {
            // Tests the declared length with the next user included, because padding can make it
            // exceed the bytes encoded.
            return comprimentoVariavel(incluidos + 1, qtdDigitos, usados + proximo.size()) <=
                   maximo;
        });
    const qsizetype comprimento = comprimentoVariavel(r.encoded, qtdDigitos, r.bytes.size());
    QByteArray bloco;
    // High byte first, and the length counts these two bytes too: 300 is sent as 1, 44.
    bloco += static_cast<char>(comprimento / 256);
    bloco += static_cast<char>(comprimento % 256);
    bloco += r.bytes;
    bloco.append(comprimento - bloco.size(), '\0');
    r.bytes = bloco;
    return r;
}

ListaAcessoCodificada MontarListaAcesso(const TVexa& vexa) {
    return MontarListaAcesso(vexa, vexa.ListCartoes);
}

ListaAcessoCodificada MontarListaAcesso(const TVexa& vexa, const QList<TUsuarioLista>& cartoes) {
    QStringList usuarios;
    usuarios.reserve(cartoes.size());
    for (const TUsuarioLista& u : cartoes) usuarios << u.Usuario;
    return vexa.VersaoVexa.VexaAcesso ? MontarListaAcessoEstendida(usuarios, vexa.QtdDigitos)
                                      : MontarListaAcessoVariavel(usuarios, vexa.QtdDigitos);
}

QByteArray MontarListaHorarios() {
    const char dia[] = {8, 0, 12, 0, 13, 0, 18, 0};
    QByteArray b;
    // The explicit size matters: the zero minutes would end a C string after the first byte. Seven
    // days take 56 bytes.
    for (int d = 0; d < 7; ++d) b.append(dia, sizeof dia);
    b.append(TAM::TCMD_ENVIAR_LISTA_HORARIOS - b.size(), '\xFF');
    return b;
}

}  // namespace zelvar
