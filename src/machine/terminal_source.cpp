#include "machine/terminal_source.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace zelvar {

namespace {

LinhaBanco linhaAtual(const QSqlQuery& q) {
    LinhaBanco linha;
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i) linha.insert(r.fieldName(i).toUpper(), q.value(i));
    return linha;
}

}  // namespace

SqlTerminalSource::SqlTerminalSource(std::function<QSqlDatabase()> database)
    : database_(std::move(database)) {}

bool SqlTerminalSource::lerConfigs(LinhaBanco& configs, QString* erro) {
    QSqlQuery q(database_());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT * FROM CONFIGURACOESGERAIS ORDER BY CODIGO"))) {
        if (erro) *erro = q.lastError().text();
        return false;
    }
    configs.clear();
    if (q.next()) configs = linhaAtual(q);
    return true;
}

bool SqlTerminalSource::lerTerminais(QList<LinhaBanco>& linhas, QString* erro) {
    QSqlQuery q(database_());
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral("SELECT * FROM TERMINAIS WHERE MODELOTERMINAL STARTING WITH ? "
                       "AND EMOPERACAO = ? ORDER BY CODTERMINAL"));
    q.addBindValue(QStringLiteral("Orbita"));
    q.addBindValue(QStringLiteral("S"));
    if (!q.exec()) {
        if (erro) *erro = q.lastError().text();
        return false;
    }
    linhas.clear();
    while (q.next()) linhas.append(linhaAtual(q));
    return true;
}

bool simNao(const LinhaBanco& linha, const char* coluna) {
    return texto(linha, coluna) == QLatin1String("S");
}

int inteiro(const LinhaBanco& linha, const char* coluna, int padrao) {
    const QVariant v = linha.value(QLatin1String(coluna));
    if (v.isNull()) return padrao;
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : padrao;
}

QString texto(const LinhaBanco& linha, const char* coluna) {
    const QVariant v = linha.value(QLatin1String(coluna));
    if (v.isNull()) return {};
    QString s = v.toString();
    while (s.endsWith(QLatin1Char(' '))) s.chop(1);
    return s;
}

}  // namespace zelvar
