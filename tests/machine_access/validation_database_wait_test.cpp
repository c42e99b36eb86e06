// The validation step with a data module that decides off the loop: the terminal waits
// in its validation state until the answer is in, or is refused as the database's failure
// at the deadline.

#include <gtest/gtest.h>

#include "machine/step_support.h"
#include "validation_fixture.h"

namespace zelvar::test {
namespace {

// The answer the test hands in when it wants; shared with the step's handle.
struct Resposta {
    std::optional<DecisionAnswer> resposta;
    double prazo = 0;
    int expirou = 0;
    bool largada = false;
    QList<DecisionRequest> pedidos;
    std::function<void()> acordar;
};

class ControlledDecision final : public PendingDecision {
  public:
    explicit ControlledDecision(std::shared_ptr<Resposta> r) : r_(std::move(r)) {}
    ~ControlledDecision() override { r_->largada = true; }
    std::optional<DecisionAnswer> answer() const override { return r_->resposta; }
    double deadline() const override { return r_->prazo; }
    void expire() override { ++r_->expirou; }

  private:
    std::shared_ptr<Resposta> r_;
};

struct Caso {
    const char* nome;
    bool respondidaDeSaida;  // the answer is in when the step asks
    bool respondeAntesDoPrazo;
    int resultado;  // what the database answered
    const char* linha1;
    const char* linha2;
    QChar estadoHistorico;  // the record written now; null: none yet (a release)
    int expirou;
};

TEST(ValidationDatabaseWait, AnswerOrDeadline) {
    const Caso casos[] = {
        {"answered at once", true, false, 0, "ANA", "ENTRADA LIBERADA", QChar(), 0},
        {"answered while waiting", false, true, 0, "ANA", "ENTRADA LIBERADA", QChar(), 0},
        {"refusal while waiting", false, true, 3, "ACESSO NEGADO", "DUPLA ENTRADA", u'B', 0},
        {"no answer by the deadline", false, false, 0, "FALHA NO", "ACESSO", u'B', 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Validacao t;
        auto r = std::make_shared<Resposta>();
        t.dm.foraDoLaco = [r](const DecisionRequest& pedido, std::function<void()> acordar) {
            r->pedidos.append(pedido);
            r->acordar = std::move(acordar);
            r->prazo = agoraTick() + 1.5;
            return std::make_unique<ControlledDecision>(r);
        };
        DecisionAnswer a;
        a.resultado = quint8(c.resultado);
        a.saida = t.resposta();
        if (c.respondidaDeSaida) r->resposta = a;

        t.validar();
        ASSERT_EQ(r->pedidos.size(), 1);
        EXPECT_EQ(r->pedidos[0].entrada.cracha, "0000000000001001");
        EXPECT_TRUE(r->pedidos[0].checkScheduledRelease);
        // Nothing asked on the loop's own thread.
        EXPECT_TRUE(t.dm.pedidos.isEmpty());
        if (!c.respondidaDeSaida) {
            EXPECT_EQ(t.v.EstadoAtual, ESTADO_VALIDAR_ACESSO);
            EXPECT_EQ(t.v.tempoAguardaComando, r->prazo);
            EXPECT_TRUE(t.dm.historicos.isEmpty());
            // A visit before anything happened keeps waiting.
            t.relogio.advanceSeconds(1);
            t.visitar();
            EXPECT_EQ(t.v.EstadoAtual, ESTADO_VALIDAR_ACESSO);
            if (c.respondeAntesDoPrazo)
                r->resposta = a;
            else
                t.relogio.advanceSeconds(0.5);
            t.visitar();
        }
        EXPECT_NE(t.v.EstadoAtual, ESTADO_VALIDAR_ACESSO);
        EXPECT_EQ(t.amb.esperas->quantidade(), 0);
        EXPECT_TRUE(r->largada);
        EXPECT_EQ(r->expirou, c.expirou);
        EXPECT_EQ(t.linha(0), QString::fromLatin1(c.linha1));
        EXPECT_EQ(t.linha(1), QString::fromLatin1(c.linha2));
        if (c.estadoHistorico.isNull()) {
            EXPECT_TRUE(t.dm.historicos.isEmpty());
        } else {
            ASSERT_EQ(t.dm.historicos.size(), 1);
            EXPECT_EQ(t.dm.historicos[0].estado, c.estadoHistorico);
            EXPECT_EQ(int(t.dm.historicos[0].codErro), c.expirou ? 99 : c.resultado);
        }
    }
}

// A terminal taken out of its wait (a disconnection) drops the decision: a later answer
// finds nobody.
TEST(ValidationDatabaseWait, LeftWaitDropsTheDecision) {
    Validacao t;
    auto r = std::make_shared<Resposta>();
    t.dm.foraDoLaco = [r](const DecisionRequest&, std::function<void()>) {
        r->prazo = agoraTick() + 1.5;
        return std::make_unique<ControlledDecision>(r);
    };
    t.validar();
    ASSERT_EQ(t.amb.esperas->quantidade(), 1);
    changeState(t.v, {.EstadoAtual = ESTADO_VALIDAR_ACESSO, .EstadoAnterior = ESTADO_RECONECTAR});
    t.visitar();
    EXPECT_TRUE(r->largada);
    EXPECT_EQ(r->expirou, 0);
    EXPECT_EQ(t.v.EstadoAtual, ESTADO_POLLING);
    EXPECT_TRUE(t.dm.historicos.isEmpty());
}

}  // namespace
}  // namespace zelvar::test
