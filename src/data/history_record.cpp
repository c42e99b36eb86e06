/*
 * Turns a passage into its JSON object and back. toJson writes a fixed set of keys plus one
 * optional key, and fromJson refuses an object that lacks a fixed key or has an unreadable time. A
 * key added to the required list would therefore make lines stored without it unreadable.
 */
#include "data/history_record.h"

namespace zelvar {

namespace {

// A null character becomes empty text, not a string holding U+0000; `primeiro` turns that empty
// text back into a null character.
QString umCaractere(QChar c) {
    return c.isNull() ? QString() : QString(c);
}

QChar primeiro(const QString& s) {
    return s.isEmpty() ? QChar() : s.at(0);
}

}  // namespace

QJsonObject HistoricoPassagem::toJson() const {
    QJsonObject o;
    o["dataHora"] = horarioPassagem.toString(Qt::ISODateWithMs);
    o["cracha"] = cracha;
    o["sentido"] = umCaractere(sentido);
    // Derived, so fromJson checks that the key is there but does not read it: estado "L" with
    // tabela 4 gives 4 again after loading, and a refused passage gives 0.
    o["codHorario"] = codHorario();
    o["terminal"] = numTerminal;
    o["estado"] = umCaractere(estado);
    o["msgErro"] = msgErro;
    o["codPedestre"] = codPedestre;
    o["empPedestre"] = codEmpresa;
    o["localVisita"] = localVisita;
    o["tipoPedestre"] = tipoPedestre;
    o["tipoAcesso"] = tipoAcesso;
    o["tabela"] = tabela;
    o["origem"] = origem;
    o["numLeitor"] = canalLeitor;
    // The key is written even without a vehicle, because fromJson requires it; null is read back
    // as the default 0.
    o["codVeiculo"] = codVeiculo > 0 ? QJsonValue(codVeiculo) : QJsonValue(QJsonValue::Null);
    o["liberadoMestre"] = liberadoMestre;
    o["codErro"] = codErro;
    o["informarMonitor"] = !importando;
    if (dedutivoOffLine) o["dedutivoOffLine"] = *dedutivoOffLine;
    return o;
}

std::optional<HistoricoPassagem> HistoricoPassagem::fromJson(const QJsonObject& o) {
    static const char* const required[] = {
        "dataHora",     "cracha",         "sentido",     "codHorario",     "terminal",
        "estado",       "msgErro",        "codPedestre", "empPedestre",    "localVisita",
        "tipoPedestre", "tipoAcesso",     "tabela",      "origem",         "numLeitor",
        "codVeiculo",   "liberadoMestre", "codErro",     "informarMonitor"};
    // Presence is all that is tested here: a value of the wrong type passes and becomes 0, empty
    // or false below.
    for (const char* key : required)
        if (!o.contains(QLatin1String(key))) return std::nullopt;
    HistoricoPassagem r;
    r.horarioPassagem = QDateTime::fromString(o["dataHora"].toString(), Qt::ISODateWithMs);
    if (!r.horarioPassagem.isValid()) return std::nullopt;
    r.cracha = o["cracha"].toString();
    r.sentido = primeiro(o["sentido"].toString());
    r.numTerminal = o["terminal"].toInt();
    r.estado = primeiro(o["estado"].toString());
    r.msgErro = o["msgErro"].toString();
    r.codPedestre = o["codPedestre"].toInt();
    r.codEmpresa = o["empPedestre"].toInt();
    r.localVisita = o["localVisita"].toInt();
    r.tipoPedestre = o["tipoPedestre"].toString();
    r.tipoAcesso = o["tipoAcesso"].toString();
    r.tabela = o["tabela"].toInt();
    r.origem = o["origem"].toString();
    r.canalLeitor = o["numLeitor"].toInt();
    if (!o["codVeiculo"].isNull()) r.codVeiculo = o["codVeiculo"].toInt();
    r.liberadoMestre = o["liberadoMestre"].toString();
    r.codErro = quint8(o["codErro"].toInt());
    r.importando = !o["informarMonitor"].toBool();
    // An absent key leaves the setting empty, which is different from a stored false.
    if (o.contains(QLatin1String("dedutivoOffLine")))
        r.dedutivoOffLine = o["dedutivoOffLine"].toBool();
    return r;
}

}  // namespace zelvar
