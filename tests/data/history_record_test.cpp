/*
 * Checks the JSON form of HistoricoPassagem in both directions, in memory and with no database.
 * The first test parses stored text, builds a record with fromJson, compares its fields and
 * expects toJson to give back an equal object. The second starts from a record built by hand and
 * then takes one key away, for which fromJson must return no record.
 */
#include "data/history_record.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace zelvar {
namespace {

// Rows as earlier servers stored them in HOME/journal.jsonl: an online passage released
// on a schedule, a refusal with a vehicle, a stored ticket still waiting for the database.
// Each is read with every value and written back to the same object.
TEST(HistoricoPassagem, ARowStoredByAnEarlierServerIsReadAndWrittenBackAsItWas) {
    struct Caso {
        const char* json;
        QChar sentido;
        QChar estado;
        int terminal;
        // A null vehicle in the JSON reads as 0, and 0 has to go back as null; 33 stays 33 both
        // ways.
        int codVeiculo;
        // The inverse of the stored informarMonitor: true there gives false here.
        bool importando;
        // Keeps a missing key apart from a stored false. The first two rows lack dedutivoOffLine
        // and expect nullopt, the third stores false and expects false.
        std::optional<bool> dedutivo;
    };
    const Caso casos[] = {
        {R"({"dataHora":"2026-03-02T08:00:01.250","cracha":"0000000000001001","sentido":"E",)"
         R"("codHorario":3,"terminal":2,"estado":"L","msgErro":"Acesso liberado",)"
         R"("codPedestre":1,"empPedestre":4,"localVisita":7,"tipoPedestre":"P",)"
         R"("tipoAcesso":"Acesso","tabela":3,"origem":"T","numLeitor":1,"codVeiculo":null,)"
         R"("liberadoMestre":"N","codErro":0,"informarMonitor":true})",
         QLatin1Char('E'), QLatin1Char('L'), 2, 0, false, std::nullopt},
        {R"({"dataHora":"2026-03-02T08:00:02.000","cracha":"0000000000001012","sentido":"S",)"
         R"("codHorario":0,"terminal":1,"estado":"B","msgErro":"BLOQUEADO ORVALO",)"
         R"("codPedestre":12,"empPedestre":0,"localVisita":0,"tipoPedestre":"P",)"
         R"("tipoAcesso":"Acesso","tabela":5,"origem":"T","numLeitor":2,"codVeiculo":33,)"
         R"("liberadoMestre":"N","codErro":51,"informarMonitor":true})",
         QLatin1Char('S'), QLatin1Char('B'), 1, 33, false, std::nullopt},
        {R"({"dataHora":"2026-01-04T06:00:00.000","cracha":"0000000000001001","sentido":"E",)"
         R"("codHorario":0,"terminal":2,"estado":"L","msgErro":"","codPedestre":0,)"
         R"("empPedestre":0,"localVisita":0,"tipoPedestre":"","tipoAcesso":"","tabela":0,)"
         R"("origem":"","numLeitor":0,"codVeiculo":null,"liberadoMestre":"","codErro":0,)"
         R"("informarMonitor":true,"dedutivoOffLine":false})",
         QLatin1Char('E'), QLatin1Char('L'), 2, 0, false, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.json);
        const QJsonObject guardado = QJsonDocument::fromJson(c.json).object();
        // A mistyped literal parses to an empty object, so this stops the case before fromJson
        // gets the blame.
        ASSERT_FALSE(guardado.isEmpty());
        const std::optional<HistoricoPassagem> r = HistoricoPassagem::fromJson(guardado);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->sentido, c.sentido);
        EXPECT_EQ(r->estado, c.estado);
        EXPECT_EQ(r->numTerminal, c.terminal);
        EXPECT_EQ(r->codVeiculo, c.codVeiculo);
        EXPECT_EQ(r->importando, c.importando);
        EXPECT_EQ(r->dedutivoOffLine, c.dedutivo);
        // Not a plain copy of tabela: the released first row has 3 for both, the refused second
        // has tabela 5 and codHorario 0.
        EXPECT_EQ(r->codHorario(), guardado["codHorario"].toInt());
        // Compares keys and values, not the order of the text, so a key added, dropped or turned
        // from null into 0 fails here.
        EXPECT_EQ(r->toJson(), guardado);
    }
}

// The offline import's rows tell nobody; a row without one of its keys is no row.
TEST(HistoricoPassagem, AnImportedRowTellsNobodyAndAnIncompleteOneIsRefused) {
    HistoricoPassagem p;
    p.horarioPassagem = QDateTime(QDate(2026, 3, 2), QTime(8, 0));
    p.cracha = QStringLiteral("0000000000001001");
    p.importando = true;
    QJsonObject o = p.toJson();
    EXPECT_FALSE(o["informarMonitor"].toBool());
    // An empty optional never equals a record, so this also proves that the parse succeeded.
    EXPECT_EQ(HistoricoPassagem::fromJson(o), p);
    o.remove(QStringLiteral("numLeitor"));
    EXPECT_FALSE(HistoricoPassagem::fromJson(o));
}

}  // namespace
}  // namespace zelvar
