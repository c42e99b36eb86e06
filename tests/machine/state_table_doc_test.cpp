// The table of every state in docs/state-machine.md against the steps the driver really
// has: an operator reads it to know where a terminal can get stuck, so a state shown
// without a step that has one (or the other way round) misleads.

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include "machine/step_table.h"
#include "protocol/estados.h"
#include "support/paths.h"

namespace zelvar::test {
namespace {

struct Linha {
    QString nome;
    QString passo;
};

// The section "All states": its rows "| N | `ESTADO_...` | step | ... |" and the sentence
// that counts the states with a step.
struct TabelaDoc {
    QMap<int, Linha> linhas;
    QList<int> repetidos;
    int contagem = -1;
};

TabelaDoc lerTabela() {
    QFile f(QString::fromUtf8(kSourceDir) + QStringLiteral("/docs/state-machine.md"));
    TabelaDoc t;
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return t;
    const QString texto = QString::fromUtf8(f.readAll());
    const qsizetype inicio = texto.indexOf(QStringLiteral("\n## All states"));
    if (inicio < 0) return t;
    qsizetype fim = texto.indexOf(QStringLiteral("\n## "), inicio + 1);
    if (fim < 0) fim = texto.size();
    const QString secao = texto.mid(inicio, fim - inicio);
    static const QRegularExpression linha(
        QStringLiteral(R"(^\|\s*(\d+)\s*\|\s*`(ESTADO_\w+)`\s*\|\s*([^|]*?)\s*\|)"),
        QRegularExpression::MultilineOption);
    for (auto it = linha.globalMatch(secao); it.hasNext();) {
        const auto m = it.next();
        const int n = m.captured(1).toInt();
        if (t.linhas.contains(n)) t.repetidos << n;
        t.linhas.insert(n, {m.captured(2), m.captured(3)});
    }
    static const QRegularExpression contagem(QStringLiteral(R"((\d+) states have a step\.)"));
    if (const auto m = contagem.match(secao); m.hasMatch()) t.contagem = m.captured(1).toInt();
    return t;
}

TEST(StateTableDoc, EveryStateIsListedOnceWithItsNameAndWhetherItHasAStep) {
    const TabelaDoc doc = lerTabela();
    ASSERT_EQ(doc.linhas.size(), ESTADO_COUNT) << "rows of the table of all states";
    EXPECT_TRUE(doc.repetidos.isEmpty());
    const StepTable passos = defaultStepTable();
    int comPasso = 0;
    for (int n = 0; n < ESTADO_COUNT; ++n) {
        ASSERT_TRUE(doc.linhas.contains(n)) << "state " << n << " missing";
        const Linha& l = doc.linhas[n];
        EXPECT_EQ(l.nome, QString::fromLatin1(nomeEstado(n))) << "state " << n;
        const bool registrado = passos.temPasso(quint8(n));
        comPasso += registrado;
        if (registrado)
            EXPECT_TRUE(l.passo.startsWith(QStringLiteral("`PASSO_ESTADO_")))
                << "state " << n << " has a step; the table says " << l.passo.toStdString();
        else
            EXPECT_EQ(l.passo, QStringLiteral("none")) << "state " << n << " has no step";
    }
    EXPECT_EQ(doc.contagem, comPasso);
}

}  // namespace
}  // namespace zelvar::test
