/*
 * Chooses the text shown to a released person. Settings and the day's personal messages are read
 * together into one snapshot, which is replaced when stale and not altered once published, so
 * plain messages come from memory and only the fee and examination warnings query for each badge.
 * getMensagemPersonalizada sets the order in which the sources are tried. Each source catches its
 * own failures and then gives empty text, so the next one still gets its turn. Until a connection
 * function is set, the answer is empty.
 */
#include "access/dm_msg.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <stdexcept>

#include "access/site_queries.h"
#include "common/clock.h"
#include "common/log_categories.h"
#include "common/text_helpers.h"

namespace zelvar {

namespace {

// cdsConfigs of the module: the message and warning settings of the settings row.
struct ConfigsMsg {
    bool habMensagemGeral = false;
    QDate dtInicio, dtFim;
    QString linha1, linha2;
    int diasExame = 0;
    int alertaDiasVencimento = 0;  // 0 also where the column does not exist
    QString msgAlertaVencimento;
    bool alertarDataCompleta = false;
};

// A column that is missing or NULL reads as 0, which the callers take as "warning switched off"; a
// database without the column therefore needs no special case.
int inteiro(const QSqlRecord& r, const char* coluna) {
    const int i = r.indexOf(QLatin1String(coluna));
    return i < 0 || r.isNull(i) ? 0 : r.value(i).toInt();
}

QString textoColuna(const QSqlRecord& r, const char* coluna) {
    const int i = r.indexOf(QLatin1String(coluna));
    return i < 0 || r.isNull(i) ? QString() : r.value(i).toString();
}

ConfigsMsg lerConfigs(const QSqlDatabase& db) {
    // Only the row with the lowest CODIGO counts. With no row at all the defaults stand: no
    // general message and both warnings off.
    QSqlQuery q = consultar(db, QStringLiteral("SELECT FIRST 1 * FROM CONFIGURACOESGERAIS ORDER "
                                               "BY CODIGO"));
    ConfigsMsg c;
    if (!q.next()) return c;
    const QSqlRecord r = q.record();
    c.habMensagemGeral = textoColuna(r, "HAB_MENSAGEM_GERAL").trimmed() == QLatin1String("S");
    // A missing column gives an invalid date here rather than an error, and Retrato::mensagem
    // checks both dates before it uses them.
    c.dtInicio = r.value(QStringLiteral("DTINICIO")).toDate();
    c.dtFim = r.value(QStringLiteral("DTFIM")).toDate();
    c.linha1 = textoColuna(r, "LINHA1");
    c.linha2 = textoColuna(r, "LINHA2");
    c.diasExame = inteiro(r, "DIAS_EXAME");
    c.alertaDiasVencimento = inteiro(r, "ALERTADIASVENCIMENTO");
    c.msgAlertaVencimento = textoColuna(r, "MSGALERTAVENCIMENTO");
    c.alertarDataCompleta = textoColuna(r, "ALERTAR_DATA_COMPLETA").trimmed() == QLatin1String("S");
    return c;
}

// A line of 16 characters: a shorter text is padded with blanks behind.
QString linha16(const QString& texto) {
    return texto.size() > 15 ? texto : RPad(texto, 16);
}

void registrarFalha(const char* oque, const QString& cracha, const std::exception& e) {
    qCWarning(lcData).noquote() << QStringLiteral(
                                       "Mensagem ao pedestre (%1) do crachá %2 "
                                       "indisponível: %3")
                                       .arg(QLatin1String(oque), cracha,
                                            QString::fromLocal8Bit(e.what()));
}

}  // namespace

// With `dataCompleta` the configured text is ignored: the fixed 22 characters plus an 8-character
// date make 30, which fits two lines of 16.
QString textoAlertaVencimento(const QString& mensagem, bool dataCompleta, int dias,
                              const QDate& vencimento) {
    if (dataCompleta)
        return QStringLiteral("SUA MENSALIDADE VENCE ") +
               vencimento.toString(QStringLiteral("dd/MM/yy"));
    const qsizetype marca = mensagem.indexOf(QLatin1String("XX"));
    if (marca < 0) return mensagem;
    // Both forms are 7 characters long, "01 DIA " and "05 DIAS", so the text behind keeps its
    // place. With 5 days, "VENCE EM XX, PAGUE" becomes "VENCE EM 05 DIAS PAGUE": the comma goes
    // with the marker. A marker at the very end is fine, as nothing is left to append.
    const QString textoDias = QStringLiteral("%1").arg(dias, 2, 10, QLatin1Char('0')) +
                              (dias == 1 ? QStringLiteral(" DIA ") : QStringLiteral(" DIAS"));
    // The marker and the one character after it give way to the day count.
    return mensagem.left(marca) + textoDias + mensagem.mid(marca + 3, 32);
}

// The messages were filtered for `dia`, so a snapshot is worthless on another date however recent
// it is; both conditions are tested in valido.
struct TDMMsg::Retrato {
    ConfigsMsg configs;
    QHash<QString, QString> mensagens;  // badge -> the first message of today
    QDate dia;
    qint64 lidoEmMs = 0;

    bool valido(const QDate& hoje, qint64 agoraMs) const {
        // The limit is exclusive: at 59999 ms the snapshot still serves, at 60000 ms it is read
        // again.
        return dia == hoje && agoraMs - lidoEmMs < kValidadeSegundos * 1000;
    }
    // The personal message of the badge, else the general one while enabled and in its
    // period; empty when neither.
    QString mensagem(const QString& cracha) const {
        // An entry wins even when its lines are blank, so a blank personal message hides the
        // general one.
        const auto pessoal = mensagens.constFind(cracha);
        if (pessoal != mensagens.constEnd()) return *pessoal;
        const ConfigsMsg& c = configs;
        // Both ends of the period are included, and a period with either date missing shows
        // nothing.
        if (c.habMensagemGeral && c.dtInicio.isValid() && c.dtFim.isValid() && dia >= c.dtInicio &&
            dia <= c.dtFim)
            return linha16(c.linha1) + linha16(c.linha2);
        return {};
    }
};

// Uses nothing but its arguments, so it can run away from the module's own thread. An empty string
// is a final answer, "no message"; nullopt means that the caller has to go through the database.
std::optional<QString> TDMMsg::mensagemDoRetrato(const Retrato& r, const QString& Cracha,
                                                 bool membros, const QDate& dia, qint64 agoraMs) {
    if (membros || !r.valido(dia, agoraMs)) return std::nullopt;
    return r.mensagem(Cracha);
}

TDMMsg::TDMMsg(std::function<QSqlDatabase()> conexao) : conexao_(std::move(conexao)) {}

TDMMsg::~TDMMsg() = default;

void TDMMsg::setConnection(std::function<QSqlDatabase()> conexao) {
    conexao_ = std::move(conexao);
    // The snapshot came from the former connection. Whoever still holds it through ultimoRetrato
    // keeps a valid object.
    retrato_.reset();
}

// The new snapshot is built aside and published last, so a query that throws leaves the stale one
// in place and the next call tries again. The returned reference holds only until the next refresh
// or setConnection.
const TDMMsg::Retrato& TDMMsg::retrato() {
    // Time and date are taken before the queries: a slow read shortens the snapshot's life, and
    // `dia` is the same date the query filters by, even if midnight passes meanwhile.
    const qint64 agora = clock().tickMs();
    const QDate dia = hoje();
    if (retrato_ && retrato_->valido(dia, agora)) return *retrato_;
    const QSqlDatabase db = conexao_();
    auto novo = std::make_shared<Retrato>();
    novo->configs = lerConfigs(db);
    QSqlQuery q =
        consultar(db,
                  QStringLiteral("SELECT M.LINHA1, M.LINHA2, P.CRACHA FROM MENSAGEM_PEDESTRE MP\r\n"
                                 "INNER JOIN MENSAGENS M ON (MP.CODMENSAGEM = M.CODMENSAGEM)\r\n"
                                 "INNER JOIN PEDESTRES P ON (MP.CODPEDESTRE = P.CODIGO)\r\n"
                                 "WHERE\r\n"
                                 "CAST(? AS DATE) BETWEEN MP.DATAINICIO AND MP.DATAFIM\r\n"
                                 "ORDER BY MP.CODIGO"),
                  {dia});
    while (q.next()) {
        // Keys are stored without surrounding blanks, and the lookup uses the badge as given, so
        // it must come without them too.
        const QString cracha = q.value(2).toString().trimmed();
        // Rows arrive by MP.CODIGO, so among several messages for one badge the lowest code is
        // kept.
        if (!novo->mensagens.contains(cracha))
            novo->mensagens.insert(cracha,
                                   linha16(q.value(0).toString()) + linha16(q.value(1).toString()));
    }
    novo->dia = dia;
    novo->lidoEmMs = agora;
    retrato_ = std::move(novo);
    return *retrato_;
}

QDate TDMMsg::hoje() const {
    return clock().nowDateTime().date();
}

// Without membership only the plain message is looked for. With it the fee warning comes first,
// then the plain message, then the examination. Blankness is tested after trimming because a
// message of two empty lines is padding, not an empty string, and would otherwise block the
// examination warning.
QString TDMMsg::getMensagemPersonalizada(const QString& Cracha, bool membros) {
    if (!conexao_) return {};
    if (!membros) return RetornaMensagem(Cracha);
    QString texto = RetornaMensagemVencimento(Cracha);
    if (texto.trimmed().isEmpty()) texto = RetornaMensagem(Cracha);
    if (texto.trimmed().isEmpty()) texto = RetornaMensagemExame(Cracha);
    return texto;
}

QString TDMMsg::RetornaMensagem(const QString& Cracha) {
    try {
        return retrato().mensagem(Cracha);
    } catch (const std::exception& e) {
        registrarFalha("mensagem", Cracha, e);
    }
    return {};
}

std::optional<int> TDMMsg::RetornaCodigoPedestre(const QString& Cracha) {
    QSqlQuery q = consultar(
        conexao_(), QStringLiteral("SELECT CODIGO FROM PEDESTRES WHERE CRACHA = ?"), {Cracha});
    if (!q.next()) return std::nullopt;
    return q.value(0).toInt();
}

QString TDMMsg::RetornaMensagemVencimento(const QString& Cracha) {
    try {
        const ConfigsMsg c = retrato().configs;
        // Tested before any query for the badge, so a site without this warning pays nothing for
        // it.
        if (c.alertaDiasVencimento <= 0) return {};
        const QSqlDatabase db = conexao_();
        const std::optional<int> codigo = RetornaCodigoPedestre(Cracha);
        if (!codigo) return {};
        QSqlQuery q = consultar(
            db, QStringLiteral("SELECT PROX_VENCIMENTO FROM SP_PROX_VENCIMENTO(?)"), {*codigo});
        if (!q.next() || q.value(0).isNull()) return {};
        const QDate vencimento = q.value(0).toDate();
        if (!vencimento.isValid()) return {};
        const qint64 dias = hoje().daysTo(vencimento);
        // A fee due today or overdue gives no warning. With a limit of 5, days 1 to 5 warn and day
        // 6 does not; the upper bound also keeps the cast to int below within range.
        if (dias <= 0 || dias > c.alertaDiasVencimento) return {};
        return textoAlertaVencimento(c.msgAlertaVencimento, c.alertarDataCompleta, int(dias),
                                     vencimento);
    } catch (const std::exception& e) {
        // A warning that cannot be read never holds up the access it decorates.
        registrarFalha("vencimento", Cracha, e);
    }
    return {};
}

// One limit, DIAS_EXAME, serves both dates, and only one warning is returned: the nearer date, or
// the medical examination when both fall on the same day.
QString TDMMsg::RetornaMensagemExame(const QString& Cracha) {
    QString texto;
    try {
        const int dias = retrato().configs.diasExame;
        if (dias <= 0) return {};
        const QSqlDatabase db = conexao_();
        QSqlQuery q =
            consultar(db,
                      QStringLiteral("SELECT CODIGO, VENCIMENTO_EXAME_MEDICO, "
                                     "VENCIMENTO_AVALIACAO FROM PEDESTRES WHERE CRACHA = ?"),
                      {Cracha});
        if (!q.next()) return {};
        const QDate d = hoje();
        std::optional<qint64> diasExame;
        const QDate exame = q.value(1).toDate();
        // Unlike the fee, a date of today still warns; one already past does not.
        if (!q.value(1).isNull() && exame.isValid() && exame >= d && d.daysTo(exame) <= dias) {
            diasExame = d.daysTo(exame);
            texto = *diasExame <= 0
                        ? QStringLiteral("SEU EXAME MEDICO   VENCE HOJE")
                        : QStringLiteral("SEU EXAME MEDICO VENCE EM %1 DIAS").arg(*diasExame);
            // The text is 31 characters plus the digits: 5 days fills exactly 32, while 10 days
            // makes 33 and loses the final "S".
            texto = texto.left(32);
        }
        const QDate avaliacao = q.value(2).toDate();
        if (!q.value(2).isNull() && avaliacao.isValid() && avaliacao >= d) {
            const qint64 diasAvaliacao = d.daysTo(avaliacao);
            // With a limit of 10, an examination in 5 days and an assessment in 3, the assessment
            // replaces the text; at 5 and 5 the examination stays. Being sooner than an
            // examination already within the limit implies being within it, so the limit is tested
            // only when there is no such examination.
            const bool antes = diasExame ? diasAvaliacao < *diasExame : diasAvaliacao <= dias;
            if (antes)
                texto =
                    (diasAvaliacao <= 0
                         ? QStringLiteral("SUA AVALIACAO FISICA VENCE HOJE")
                         : QStringLiteral("AVALIACAO FISICA VENCE EM %1 DIAS").arg(diasAvaliacao))
                        .left(32);
        }
    } catch (const std::exception& e) {
        registrarFalha("exame", Cracha, e);
        return {};
    }
    return texto;
}

}  // namespace zelvar
