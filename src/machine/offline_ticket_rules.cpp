/*
 * Turns a terminal's collected ticket into text fields, a file line and a passage time, and holds
 * the rules that settle its direction. PrepararBilheteColeta builds the record that
 * LinhaArquivoAcessos writes out. The history corrections are separate functions that take and
 * return plain values, so the caller chains them. Nothing here changes the terminal or keeps state
 * between calls.
 */
#include "machine/offline_ticket_rules.h"

#include "common/win1252.h"
#include "data/access_rules.h"
#include "model/vexa.h"
#include "protocol/constantes.h"

namespace zelvar {

namespace {

const QChar kEntrada = QLatin1Char('E');
const QChar kSaida = QLatin1Char('S');

QChar oposto(QChar sentido) {
    return sentido == kSaida ? kEntrada : kSaida;
}

// Two is a minimum width: 7 becomes "07", while 123 stays "123".
QString doisDigitos(int valor) {
    return QStringLiteral("%1").arg(valor, 2, 10, QLatin1Char('0'));
}

}  // namespace

TTipoBilheteColeta RetornaSentidoBilheteColeta(quint8 TipoBilhe) {
    const QChar liberado = QLatin1Char('L');
    const QChar bloqueado = QLatin1Char('B');
    switch (TipoBilhe) {
        case 10:
        case 110:
            return {kEntrada, liberado};
        case 11:
        case 111:
            return {kSaida, liberado};
        case 12:
        case 112:
            return {kEntrada, bloqueado};
        case 13:
        case 113:
            return {kSaida, bloqueado};
        default:
            return {QChar(0), QChar(0)};
    }
}

BilheteColetaPreparado PrepararBilheteColeta(const TVexa& vexa) {
    const TBilhete& t = vexa.BilheteColetado;
    BilheteColetaPreparado b;
    b.tipo = t.Tipo;
    const TTipoBilheteColeta tipo = RetornaSentidoBilheteColeta(t.Tipo);
    b.sentido = tipo.Sentido;
    b.estado = tipo.Estado;
    b.cracha = PreencheNumCracha(t.Cartao);
    // Set before the date is checked, so an impossible date still reaches the file: day 31, month
    // 2, year 24 gives "31/02/24".
    b.data = QStringLiteral("%1/%2/%3").arg(doisDigitos(t.Dia), doisDigitos(t.Mes)).arg(t.Ano);
    b.hora = QStringLiteral("%1:%2:%3")
                 .arg(doisDigitos(t.Hora), doisDigitos(t.Minuto), doisDigitos(t.Segundo));

    // An access-line 2 terminal with its readers swapped and operating both ways reports
    // the opposite direction.
    if (vexa.VexaAcesso2 && vexa.ValorLeitor1 == 2 && vexa.ValorLeitor2 == 1 &&
        vexa.DadosAcesso.SentidoOperacao == QLatin1String("I"))
        b.sentido = oposto(b.sentido);

    const QDate data(2000 + t.Ano, t.Mes, t.Dia);
    // The year limit is needed because QDate would accept 2000 + 150 as the year 2150.
    b.dataValida = t.Ano <= 99 && data.isValid();
    if (!b.dataValida) return b;
    b.data = data.toString(QStringLiteral("dd/MM/yyyy"));
    const QTime hora(t.Hora, t.Minuto, t.Segundo);
    // An hour of 25 leaves horaBatida empty while dataValida stays true, so vaiParaHistorico can
    // hold without a passage time.
    if (hora.isValid()) b.horaBatida = QDateTime(data, hora);
    return b;
}

QByteArray LinhaArquivoAcessos(const BilheteColetaPreparado& b, int numeroTerminal) {
    // Kind 10 at terminal 3 gives "10;", the badge, then ";3;05/03/2024;08:07:09;E;L;".
    const QString linha = QString::number(b.tipo) + QLatin1Char(';') + b.cracha + QLatin1Char(';') +
                          QString::number(numeroTerminal) + QLatin1Char(';') + b.data +
                          QLatin1Char(';') + b.hora + QLatin1Char(';') + b.sentido +
                          QLatin1Char(';') + b.estado + QLatin1Char(';');
    return toWin1252(linha) + "\r\n";
}

QString NomeArquivoAcessos(const QDate& hoje) {
    // Any day of March 2024 gives "202403Acessos.txt", so a month shares one file.
    return hoje.toString(QStringLiteral("yyyyMM")) + QStringLiteral("Acessos.txt");
}

QChar CorrigirSentidoLiberacaoInvertida(QChar sentido, const TVexa& vexa) {
    if (vexa.OptDireita || vexa.AcionamentoIndex != Acionamento_Catraca_Entrada_E_Saida)
        return sentido;
    // Both letters are tested, so the character 0 of an unknown kind passes through unchanged.
    if (sentido == kEntrada) return kSaida;
    if (sentido == kSaida) return kEntrada;
    return sentido;
}

QChar AplicarSentidoOperacao(QChar sentido, const QString& sentidoOperacao,
                             const QString& acessoDedutivo) {
    const QString operacao = sentidoOperacao.trimmed();
    // Any value but "E" or "S", such as "I" or an empty text, fixes no direction and keeps the one
    // given.
    if (operacao != QLatin1String("E") && operacao != QLatin1String("S")) return sentido;
    if (acessoDedutivo.trimmed() == QLatin1String("S")) return sentido;
    return operacao.at(0);
}

QChar SentidoDedutivo(const std::optional<QString>& ultimoSentidoLiberado) {
    // Only a last passage of "E" gives an exit; "S", a blank or no passage gives an entry.
    if (ultimoSentidoLiberado && ultimoSentidoLiberado->trimmed() == QLatin1String("E"))
        return kSaida;
    return kEntrada;
}

}  // namespace zelvar
