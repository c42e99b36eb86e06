/*
 * Lays out display texts and input settings for a terminal as byte blocks of fixed size. The
 * message builders start from blank-filled blocks and write text through one helper that keeps the
 * block's length. The input-form commands are plain byte arrays, and the change-over configuration
 * joins both kinds.
 */
#include "protocol/message_blocks.h"

#include "common/win1252.h"

namespace zelvar {

namespace {

constexpr char kBranco = ' ';

// Writes text at pos, cut to at most width bytes; the rest of the field stays as it was.
void escrever(QByteArray& bloco, int pos, const QString& texto, int width) {
    // The cut comes after encoding, so width counts the bytes that are sent.
    const QByteArray bytes = toWin1252(texto).left(width);
    // Takes out as many bytes as it puts in, so the block keeps its length and a shorter text
    // leaves the blanks behind it.
    bloco.replace(pos, bytes.size(), bytes);
}

// A 33-byte message command: one block and the closing 255.
QByteArray blocoComando() {
    QByteArray b(kTamBlocoMensagem + 1, kBranco);
    b[kTamBlocoMensagem] = static_cast<char>(kMarcaSemMensagem);
    return b;
}

// A block with the marker and line 2.
QByteArray blocoLinha2(quint8 marca, const QString& linha2) {
    QByteArray b(kTamBlocoMensagem, kBranco);
    b[0] = static_cast<char>(marca);
    escrever(b, 16, linha2, 16);
    return b;
}

QByteArray mensagemNaLinha2(const QString& texto) {
    QByteArray b = blocoComando();
    // Only the first 32 bytes are exchanged; the closing 255 from blocoComando stays at index 32.
    b.replace(0, kTamBlocoMensagem, blocoLinha2(kMarcaComMensagem, texto));
    return b;
}

}  // namespace

QByteArray MontarMensagemPadrao(const QString& mensagemPadraoOn) {
    return mensagemNaLinha2(mensagemPadraoOn);
}

QByteArray MontarFormasEntradaOnline(int qtdDigitos, quint8 formasEntrada) {
    const char b[] = {static_cast<char>(qtdDigitos & 0xFF), 1, static_cast<char>(formasEntrada), 10,
                      17};
    return QByteArray(b, sizeof b);
}

QByteArray MontarBloqueioEntradas() {
    const char b[] = {0, 0, 9, 0, 0};
    // The explicit size is needed: the data starts with a zero byte, which would end it at once if
    // it were read as a C string.
    return QByteArray(b, sizeof b);
}

QByteArray MontarMensagensOffline() {
    QByteArray b;
    b += blocoLinha2(kMarcaComMensagem, QStringLiteral("Entrada OFF-LINE"));
    b += blocoLinha2(kMarcaComMensagem, QStringLiteral(" Saida OFF-LINE "));
    b += blocoLinha2(kMarcaComMensagem, QStringLiteral("Modo  OFF-LINE  "));
    // Ten blocks without a message complete the set: 3 + 10 blocks of 32 bytes make 416.
    for (int i = 3; i < 13; ++i) {
        b += blocoLinha2(kMarcaSemMensagem, QString());
    }
    return b;
}

QByteArray MontarConfigMudancaOnOff(quint8 formasEntradaOffline, quint8 qtdDigitosCartao,
                                    const QString& mensagemPadraoOn,
                                    const QString& mensagemPadraoOff) {
    // 2 enables the change-over with online pings.
    const char parametros[] = {2,
                               static_cast<char>(kLimiteMudancaOffLine),
                               static_cast<char>(formasEntradaOffline),
                               static_cast<char>(qtdDigitosCartao),
                               1,
                               static_cast<char>(formasEntradaOffline),
                               10,
                               17};
    QByteArray b(parametros, sizeof parametros);
    b += blocoLinha2(kMarcaComMensagem, mensagemPadraoOn);
    b += blocoLinha2(kMarcaComMensagem, mensagemPadraoOff);
    return b;
}

QByteArray MontarMensagemAcessoNegado(const QString& mensagem) {
    QByteArray b = blocoComando();
    escrever(b, 0, mensagem, kTamBlocoMensagem);
    return b;
}

QByteArray MontarMensagemAcessoLiberado(const QString& mensagem) {
    if (mensagem.size() > 16) {
        return MontarMensagemAcessoNegado(mensagem);
    }
    return mensagemNaLinha2(mensagem);
}

QByteArray MontarMensagemUrna() {
    return mensagemNaLinha2(QStringLiteral("RECOLHENDO CART."));
}

}  // namespace zelvar
