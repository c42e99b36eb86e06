#include "common/flag_software.h"

#include <QSettings>

namespace zelvar {

namespace {
const QString kGroup = QStringLiteral("FlagSoftware");

TabelaFlagSoftware& tabelaAtual() {
    static TabelaFlagSoftware tabela = tabelaFlagSoftwarePadrao();
    return tabela;
}
}  // namespace

TabelaFlagSoftware tabelaFlagSoftwarePadrao() {
    return {
        {QStringLiteral("ACESSO"), QStringLiteral("A")},
        {QStringLiteral("CLUBE"), QStringLiteral("C")},
        {QStringLiteral("ACADEMIA"), QStringLiteral("C")},
        {QStringLiteral("ESCOLA"), QStringLiteral("C")},
        {QStringLiteral("CONDOMINIO"), QStringLiteral("R")},
    };
}

TabelaFlagSoftware lerTabelaFlagSoftware(QSettings& settings, QStringList* rejeitadas) {
    TabelaFlagSoftware tabela;
    settings.beginGroup(kGroup);
    const QStringList kinds = settings.childKeys();
    if (kinds.isEmpty()) {
        settings.endGroup();
        return tabelaFlagSoftwarePadrao();
    }
    for (const QString& kind : kinds) {
        const QString flag = settings.value(kind).toString().trimmed();
        if (flag.size() == 1 && flag.at(0).isLetter()) {
            tabela.insert(kind.trimmed().toUpper(), flag.toUpper());
        } else if (rejeitadas) {
            rejeitadas->append(kind);
        }
    }
    settings.endGroup();
    return tabela;
}

void setTabelaFlagSoftware(const TabelaFlagSoftware& tabela) {
    tabelaAtual() = tabela;
}

QString GetFlagSoftware(const QString& name) {
    return tabelaAtual().value(name);
}

}  // namespace zelvar
