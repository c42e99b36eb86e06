// The hourly inspection draw on a table of people: how many each list draws, who is
// always or never searched, and that a seeded draw over many hours picks each person at
// the configured rate.

#include <gtest/gtest.h>

#include <QMap>
#include <cmath>

#include "access/lista_revista.h"

namespace zelvar::test {
namespace {

// People by the dozen: codes 1..n, department 1 or 2 alternately.
class TabelaRevista final : public FonteRevista {
  public:
    TabelaRevista(int n, double percentual, bool porDepartamento = false) {
        c.percentual = percentual;
        c.porDepartamento = porDepartamento;
        for (int i = 1; i <= n; ++i)
            c.pessoas.append({.codigo = i, .revista = 0, .departamento = 1 + (i % 2)});
    }
    Candidatos candidatos() override {
        ++leituras;
        if (falhar) throw std::runtime_error("banco fora");
        return c;
    }
    QList<Departamento> departamentos() override { return deptos; }
    std::optional<int> departamentoDe(int codigo) override {
        for (const Pessoa& p : std::as_const(c.pessoas))
            if (p.codigo == codigo) return p.departamento;
        return std::nullopt;
    }

    Candidatos c;
    QList<Departamento> deptos{{1, 0}, {2, 0}};
    bool falhar = false;
    int leituras = 0;
};

TEST(InspectionDraw, ListSizesAreTheTruncatedShare) {
    const struct {
        int pessoas;
        double percentual;
        int sorteados;
    } casos[] = {{95, 10, 9}, {95, 5, 4}, {100, 7, 7},    {10, 0, 0},
                 {3, 100, 3}, {0, 50, 0}, {200, 12.5, 25}};
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::Message() << c.pessoas << " people, " << c.percentual << " %");
        TabelaRevista t(c.pessoas, c.percentual);
        TListaRevista lista(t, 7);
        ASSERT_EQ(lista.ListaSorteados.size(), 2);  // overall + always searched
        const QList<int>& s = lista.ListaSorteados[0].Sorteados;
        EXPECT_EQ(s.size(), c.sorteados);
        EXPECT_EQ(QSet<int>(s.begin(), s.end()).size(), s.size()) << "nobody drawn twice";
    }
}

// With 10 % of 200 people drawn every hour, each person is drawn in about a tenth of the
// hours, and every hour exactly 20 of the 200 reads of the day's people are stopped.
TEST(InspectionDraw, SeededDrawStaysWithinItsStatisticalBounds) {
    const struct {
        quint32 semente;
        int pessoas;
        double percentual;
    } casos[] = {{1, 200, 10}, {2024, 200, 10}, {99, 120, 25}, {5, 50, 50}};
    constexpr int kHoras = 1000;
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::Message() << "seed " << c.semente);
        ManualClock relogio;
        ScopedClock escopo(relogio);
        TabelaRevista t(c.pessoas, c.percentual);
        TListaRevista lista(t, c.semente);
        const double p = c.percentual / 100.0;
        QMap<int, int> vezes;
        for (int h = 0; h < kHoras; ++h) {
            int parados = 0;
            for (int cod = 1; cod <= c.pessoas; ++cod)
                if (lista.FoiSorteado(cod)) {
                    ++parados;
                    ++vezes[cod];
                }
            EXPECT_EQ(parados, quantidadeSorteada(c.pessoas, c.percentual));
            relogio.advanceSeconds(3600);  // the next read makes a new draw
        }
        EXPECT_EQ(t.leituras, kHoras);
        // Binomial(kHoras, p) per person: five standard deviations either side.
        const double media = kHoras * p;
        const double margem = 5 * std::sqrt(kHoras * p * (1 - p));
        for (int cod = 1; cod <= c.pessoas; ++cod) {
            EXPECT_GT(vezes.value(cod), media - margem) << "person " << cod;
            EXPECT_LT(vezes.value(cod), media + margem) << "person " << cod;
        }
    }
}

TEST(InspectionDraw, SameSeedSameDrawAnotherSeedAnother) {
    TabelaRevista t(200, 10);
    TListaRevista a(t, 42), b(t, 42), c(t, 43);
    EXPECT_EQ(a.ListaSorteados[0].Sorteados, b.ListaSorteados[0].Sorteados);
    EXPECT_NE(a.ListaSorteados[0].Sorteados, c.ListaSorteados[0].Sorteados);
}

// The people always searched are searched in both modes; per department, a person is
// drawn only in his own department's list.
TEST(InspectionDraw, AlwaysSearchedInBothModesDepartmentsApart) {
    for (const bool porDepartamento : {false, true}) {
        SCOPED_TRACE(porDepartamento ? "per department" : "overall");
        TabelaRevista t(40, 0, porDepartamento);
        t.c.pessoas[6].revista = 2;  // code 7, department 2
        t.deptos = {{1, 100}, {2, 0}};
        TListaRevista lista(t, 3);
        EXPECT_TRUE(lista.FoiSorteado(7)) << "always searched";
        // Department 1 draws everybody when per department; nobody is drawn overall.
        EXPECT_EQ(lista.FoiSorteado(2), porDepartamento) << "department 1";
        EXPECT_FALSE(lista.FoiSorteado(3)) << "department 2 draws nobody";
        EXPECT_FALSE(lista.FoiSorteado(999)) << "unknown person";
    }
}

TEST(InspectionDraw, RedrawnAfterAnHourAndAFailureCountsAsNotDrawn) {
    ManualClock relogio;
    ScopedClock escopo(relogio);
    TabelaRevista t(10, 100);
    TListaRevista lista(t, 1);
    relogio.advanceSeconds(3599);
    EXPECT_TRUE(lista.FoiSorteado(1));
    EXPECT_EQ(t.leituras, 1) << "the draw lives an hour";
    relogio.advanceSeconds(1);
    t.falhar = true;
    EXPECT_FALSE(lista.FoiSorteado(1));
    t.falhar = false;
    EXPECT_TRUE(lista.FoiSorteado(1)) << "drawn again at the next read";
    EXPECT_EQ(t.leituras, 3);
}

}  // namespace
}  // namespace zelvar::test
