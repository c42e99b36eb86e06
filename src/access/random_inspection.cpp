/*
 * Selects people who already have access for a search and turns that into a result code.
 * VerificaRevista asks selecionar, which runs sortear inside a catch, and then writes a row
 * through registrarSelecao when the person was newly drawn. The settings are read on first use and
 * kept in configs_, and the draw list is built on first need from SqlFonteRevista and kept in
 * lista_. Both stay in force until recarregar replaces the settings and drops the list.
 */
#include "access/random_inspection.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <stdexcept>

#include "access/site_queries.h"
#include "common/log_categories.h"
#include "common/text_helpers.h"
#include "data/db_helpers.h"
#include "data/general_queries.h"

namespace zelvar {

namespace {

// Written over a Resultado of 0 when the person is selected.
constexpr int kResultadoRevista = 47;

}  // namespace

SqlFonteRevista::SqlFonteRevista(std::function<QSqlDatabase()> conexao)
    : conexao_(std::move(conexao)) {}

FonteRevista::Candidatos SqlFonteRevista::candidatos() {
    const QSqlDatabase db = conexao_();
    Candidatos c;
    // Only the row with the lowest CODIGO counts. Without a row, porDepartamento and percentual
    // keep the defaults of Candidatos.
    QSqlQuery cfg = consultar(db, QStringLiteral("SELECT FIRST 1 REVISTA_POR_DEPARTAMENTO, "
                                                 "REVISTA_PERCENTUAL FROM CONFIGURACOESGERAIS "
                                                 "ORDER BY CODIGO"));
    if (cfg.next()) {
        c.porDepartamento = cfg.value(0).toString().trimmed() == QLatin1String("S");
        c.percentual = cfg.value(1).toDouble();
    }
    // COALESCE keeps people whose ATIVO or REVISTA is null, since comparing a null directly would
    // drop them. A null ATIVO counts as 'S' and a null REVISTA as 0; people with REVISTA 1 are
    // left out.
    QSqlQuery q =
        consultar(db, QStringLiteral("SELECT DISTINCT P.CODIGO, P.REVISTA, P.DEPARTAMENTO "
                                     "FROM PEDESTRES P WHERE COALESCE(P.ATIVO, 'S') <> "
                                     "'N' AND COALESCE(P.REVISTA, 0) <> 1 ORDER BY 1"));
    while (q.next()) {
        Pessoa p{.codigo = q.value(0).toInt(), .revista = q.value(1).toInt(), .departamento = {}};
        // A null department stays empty, because toInt would turn it into department 0.
        if (!q.value(2).isNull()) p.departamento = q.value(2).toInt();
        c.pessoas.append(p);
    }
    return c;
}

QList<FonteRevista::Departamento> SqlFonteRevista::departamentos() {
    QList<Departamento> lista;
    QSqlQuery q = consultar(conexao_(), QStringLiteral("SELECT CODDEPTO, PERCENTUAL_REVISTA FROM "
                                                       "DEPARTAMENTOS ORDER BY CODDEPTO"));
    while (q.next()) lista.append({q.value(0).toInt(), q.value(1).toDouble()});
    return lista;
}

std::optional<int> SqlFonteRevista::departamentoDe(int codigo) {
    QSqlQuery q =
        consultar(conexao_(), QStringLiteral("SELECT DEPARTAMENTO FROM PEDESTRES WHERE CODIGO = ?"),
                  {codigo});
    // An unknown person and a person without a department give the same empty answer.
    if (!q.next() || q.value(0).isNull()) return std::nullopt;
    return q.value(0).toInt();
}

// fonte_ copies the member conexao_, as the parameter has been moved from by then. This relies on
// conexao_ being declared before fonte_.
RandomInspection::RandomInspection(std::function<QSqlDatabase()> conexao,
                                   std::optional<quint32> semente)
    : conexao_(std::move(conexao)), semente_(semente), fonte_(conexao_) {}

RandomInspection::~RandomInspection() = default;

bool RandomInspection::recarregar(QString* erro) {
    QString motivo;
    const QSqlRecord r = lerConfiguracoesGerais(conexao_(), &motivo);
    // An empty record is a failed read, so return before configs_ or lista_ is touched.
    if (r.isEmpty()) {
        if (erro) *erro = motivo;
        return false;
    }
    QStringList problemas;
    configs_ = InspectionSettings::fromRecord(r, &problemas);
    for (const QString& p : std::as_const(problemas)) qCWarning(lcData).noquote() << p;
    lista_.reset();
    return true;
}

// While no read has succeeded, each call tries again and falls back to default settings. The
// reference may point into configs_, so a later recarregar changes what the caller sees.
const InspectionSettings& RandomInspection::configs() {
    if (!configs_) recarregar();
    static const InspectionSettings desligada;
    return configs_ ? *configs_ : desligada;
}

InspectionSignals RandomInspection::sinaisRevista() {
    return configs().sinais();
}

void RandomInspection::VerificaRevista(int& Resultado, int CodPedestre, const QString& Sentido,
                                       int NumTerminal) {
    // A result other than 0 is kept, and no draw is made for it.
    if (Resultado != 0) return;
    const Selecao s = selecionar(CodPedestre, Sentido, NumTerminal);
    if (s == Selecao::Nenhuma) return;
    Resultado = kResultadoRevista;
    if (s == Selecao::Sorteada) registrarSelecao(CodPedestre, Sentido);
}

RandomInspection::Selecao RandomInspection::selecionar(int CodPedestre, const QString& Sentido,
                                                       int NumTerminal) {
    // Exceptions from the queries end here, so a database failure lets the person pass instead of
    // stopping the access decision.
    try {
        return sortear(CodPedestre, Sentido, NumTerminal);
    } catch (const std::exception& e) {
        qCCritical(lcData).noquote() << QStringLiteral("Erro ao efetuar sorteio da revista: ") +
                                            QString::fromLocal8Bit(e.what());
    }
    return Selecao::Nenhuma;
}

void RandomInspection::registrarSelecao(int CodPedestre, const QString& Sentido) {
    // The row's time is the server's own clock, the one the interval is measured on.
    QString erro;
    // A failed insert is only logged; the selection already made stands.
    if (!ExecutaComando(QStringLiteral("INSERT INTO TBREVISTA (CODPEDESTRE, SENTIDO, DATAHORA) "
                                       "VALUES (?, ?, ?)"),
                        {CodPedestre, Sentido, clock().nowDateTime()}, conexao_(), &erro))
        qCCritical(lcData).noquote()
            << QStringLiteral("Erro ao efetuar sorteio da revista: ") + erro;
}

bool RandomInspection::podeSortear(const InspectionSettings& s, const QString& Sentido,
                                   int NumTerminal) {
    if (!s.existe) return false;
    // The direction must match its own switch: "E" with habEntrada off gives false even if
    // habSaida is on.
    const bool entrada = Sentido == QLatin1String("E") && s.habEntrada;
    const bool saida = Sentido == QLatin1String("S") && s.habSaida;
    if (!entrada && !saida) return false;
    if (!s.habBip && !s.habRele1 && !s.habRele2) return false;
    return s.terminalSorteia(NumTerminal);
}

RandomInspection::Selecao RandomInspection::sortear(int CodPedestre, const QString& Sentido,
                                                    int NumTerminal) {
    const InspectionSettings& s = configs();
    // Checked before the connection is requested, so a ruled-out draw costs no query here.
    if (!podeSortear(s, Sentido, NumTerminal)) return Selecao::Nenhuma;
    const QSqlDatabase db = conexao_();

    // The master card was the last access here: nobody is drawn until another badge is.
    if (!s.crachaMestre.isEmpty()) {
        QSqlQuery q =
            consultar(db,
                      QStringLiteral("SELECT FIRST 1 CRACHA FROM HISTORICO WHERE TERMINAL "
                                     "= ? ORDER BY ACESSO DESCENDING"),
                      {NumTerminal});
        // Both badges are padded to 16 with zeros, so that 1234 and 0000000000001234 compare as
        // equal.
        const QString zeros = QStringLiteral("0");
        if (q.next() && LPad(q.value(0).toString().trimmed(), 16, zeros, true) ==
                            LPad(s.crachaMestre, 16, zeros, true))
            return Selecao::Nenhuma;
    }

    // Selected a moment ago in this direction: selected again, without a new row.
    if (s.intervalo > 0) {
        QSqlQuery q = consultar(db,
                                QStringLiteral("SELECT FIRST 1 ID, DATAHORA FROM TBREVISTA WHERE "
                                               "CODPEDESTRE = ? AND SENTIDO = ? ORDER BY ID DESC"),
                                {CodPedestre, Sentido});
        // TDateTime differences are in days, so an interval of 30 minutes is 30/1440, about
        // 0.0208. A selection exactly that old still counts.
        if (q.next() && Now() - toTDateTime(q.value(1).toDateTime()) <= s.intervalo)
            return Selecao::DeNovo;
    }

    // One list serves successive calls, until recarregar resets it and the next call builds
    // another with the same semente_.
    if (!lista_) lista_ = std::make_unique<TListaRevista>(fonte_, semente_);
    return lista_->FoiSorteado(CodPedestre) ? Selecao::Sorteada : Selecao::Nenhuma;
}

}  // namespace zelvar
