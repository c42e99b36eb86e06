/*
 * Builds a history row from a passage and carries it to and from JSON, so that it can wait in a
 * file and be written later. historyRecordOf settles every derived value once, and toJson and
 * fromJson then copy fields without deciding anything again. The two JSON functions share their
 * key names, so a field added to one has to be added to the other.
 */
#include "data/history_record.h"

#include "data/access_database.h"

namespace zelvar {

QJsonObject HistoryRecord::toJson() const {
    QJsonObject o;
    o["dataHora"] = dataHora.toString(Qt::ISODateWithMs);
    o["cracha"] = cracha;
    o["sentido"] = sentido;
    o["codHorario"] = codHorario;
    o["terminal"] = terminal;
    o["estado"] = estado;
    o["msgErro"] = msgErro;
    o["codPedestre"] = codPedestre;
    o["empPedestre"] = empPedestre;
    o["localVisita"] = localVisita;
    o["tipoPedestre"] = tipoPedestre;
    o["tipoAcesso"] = tipoAcesso;
    o["tabela"] = tabela;
    o["origem"] = origem;
    o["numLeitor"] = numLeitor;
    // The key is written even without a vehicle, as an explicit null, because fromJson refuses an
    // object that lacks it.
    o["codVeiculo"] = codVeiculo ? QJsonValue(*codVeiculo) : QJsonValue(QJsonValue::Null);
    o["liberadoMestre"] = liberadoMestre;
    o["codErro"] = codErro;
    o["informarMonitor"] = informarMonitor;
    // Left out when empty, and so absent from the required keys in fromJson.
    if (dedutivoOffLine) o["dedutivoOffLine"] = *dedutivoOffLine;
    return o;
}

std::optional<HistoryRecord> HistoryRecord::fromJson(const QJsonObject& o) {
    // Adding a key here makes rows already stored without it unreadable. An optional field belongs
    // outside this list, as dedutivoOffLine does.
    static const char* const required[] = {
        "dataHora",     "cracha",         "sentido",     "codHorario",     "terminal",
        "estado",       "msgErro",        "codPedestre", "empPedestre",    "localVisita",
        "tipoPedestre", "tipoAcesso",     "tabela",      "origem",         "numLeitor",
        "codVeiculo",   "liberadoMestre", "codErro",     "informarMonitor"};
    for (const char* key : required)
        if (!o.contains(QLatin1String(key))) return std::nullopt;
    HistoryRecord r;
    r.dataHora = QDateTime::fromString(o["dataHora"].toString(), Qt::ISODateWithMs);
    // The date is the one value checked for content. Elsewhere a value of the wrong JSON type
    // becomes zero, false or empty text.
    if (!r.dataHora.isValid()) return std::nullopt;
    r.cracha = o["cracha"].toString();
    r.sentido = o["sentido"].toString();
    r.codHorario = o["codHorario"].toInt();
    r.terminal = o["terminal"].toInt();
    r.estado = o["estado"].toString();
    r.msgErro = o["msgErro"].toString();
    r.codPedestre = o["codPedestre"].toInt();
    r.empPedestre = o["empPedestre"].toInt();
    r.localVisita = o["localVisita"].toInt();
    r.tipoPedestre = o["tipoPedestre"].toString();
    r.tipoAcesso = o["tipoAcesso"].toString();
    r.tabela = o["tabela"].toInt();
    r.origem = o["origem"].toString();
    r.numLeitor = o["numLeitor"].toInt();
    if (!o["codVeiculo"].isNull()) r.codVeiculo = o["codVeiculo"].toInt();
    r.liberadoMestre = o["liberadoMestre"].toString();
    r.codErro = o["codErro"].toInt();
    r.informarMonitor = o["informarMonitor"].toBool();
    if (o.contains(QLatin1String("dedutivoOffLine")))
        r.dedutivoOffLine = o["dedutivoOffLine"].toBool();
    return r;
}

HistoryRecord historyRecordOf(const HistoricoPassagem& p, const QString& msgErro) {
    HistoryRecord r;
    r.dataHora = p.horarioPassagem;
    r.cracha = p.cracha;
    // A null QChar turned directly into a string would give one NUL character, not an empty text.
    r.sentido = p.sentido.isNull() ? QString() : QString(p.sentido);
    r.estado = p.estado.isNull() ? QString() : QString(p.estado);
    // The schedule code is filled only for state L with a positive tabela. With tabela 3, state L
    // gives 3 and any other state gives 0, while the tabela field below keeps 3 in both cases.
    r.codHorario = (p.estado == QLatin1Char('L') && p.tabela > 0) ? p.tabela : 0;
    r.terminal = p.numTerminal;
    r.msgErro = msgErro;
    r.codPedestre = p.codPedestre;
    r.empPedestre = p.codEmpresa;
    r.localVisita = p.localVisita;
    r.tipoPedestre = p.tipoPedestre;
    r.tipoAcesso = p.tipoAcesso;
    r.tabela = p.tabela;
    r.origem = p.origem;
    r.numLeitor = p.canalLeitor;
    // Zero or a negative code means no vehicle and stays empty, which toJson writes as null.
    if (p.codVeiculo > 0) r.codVeiculo = p.codVeiculo;
    r.liberadoMestre = p.liberadoMestre;
    r.codErro = p.codErro;
    // Rows from an import are marked so that the main application is not told of them.
    r.informarMonitor = !p.importando;
    return r;
}

}  // namespace zelvar
