#include "machine/terminal_source.h"

#include <QSqlRecord>

#include "data/access_database.h"

namespace zelvar {

LinhaBanco linhaDe(const QSqlRecord& registro) {
    LinhaBanco linha;
    for (int i = 0; i < registro.count(); ++i)
        linha.insert(registro.fieldName(i).toUpper(), registro.value(i));
    return linha;
}

bool DataModuleTerminalSource::lerConfigs(LinhaBanco& configs, QString* erro) {
    configs = linhaDe(dm_.Configuracoes(true));
    if (!configs.isEmpty()) return true;
    if (erro) *erro = QStringLiteral("configurações gerais ilegíveis");
    return false;
}

bool DataModuleTerminalSource::lerTerminais(QList<LinhaBanco>& linhas, QString*) {
    linhas.clear();
    const QList<QSqlRecord> registros = dm_.PesquisaTerminais();
    for (const QSqlRecord& r : registros) linhas.append(linhaDe(r));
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
