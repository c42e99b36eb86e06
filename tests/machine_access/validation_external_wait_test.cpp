// A decision that waits for the outside system: the terminal stays in the validation
// state with the question's time limit as its deadline, and goes on when the answer
// comes, when the limit passes (the site's default), or never when it was disconnected.

#include <gtest/gtest.h>

#include "machine/visit_schedule.h"
#include "validation_fixture.h"

namespace zelvar::test {
namespace {

using Estado = ExternalQuery::Estado;

// A question whose answer the test gives; past its limit it takes the default.
class Pergunta final : public ExternalQuery {
  public:
    Pergunta(double limite, bool padraoLibera, bool* viva)
        : limite_(limite), padrao_(padraoLibera), viva_(viva) {
        *viva_ = true;
    }
    ~Pergunta() override { *viva_ = false; }
    Estado resposta(double agora) override {
        if (estado == Estado::Aguardando && agora >= limite_)
            return padrao_ ? Estado::Permitido : Estado::Recusado;
        return estado;
    }
    double prazo() const override { return limite_; }
    Estado estado = Estado::Aguardando;

  private:
    double limite_;
    bool padrao_;
    bool* viva_;
};

class Lenta final : public ExternalAuthorization {
  public:
    std::unique_ptr<ExternalQuery> VerificaAcesso(int, int, std::function<void()> a) override {
        acordar = std::move(a);
        auto p = std::make_unique<Pergunta>(double(clock().tickMs()) / 1000.0 + 2, padrao, &viva);
        ultima = p.get();
        return p;
    }
    std::function<void()> acordar;
    Pergunta* ultima = nullptr;
    bool padrao = true;
    bool viva = false;
};

struct Espera : Validacao {
    Espera() {
        amb.services.externalAuthorization = &lenta;
        v.ConsultarOrvalo = true;
        resposta().codVeiculo = 1;
    }
    bool aguardando() const {
        return v.EstadoAtual == ESTADO_VALIDAR_ACESSO && v.EstadoAnterior == ESTADO_VALIDAR_ACESSO;
    }
    Lenta lenta;
};

TEST(ExternalWait, TheDecisionWaitsInItsStateUntilTheAnswer) {
    for (const Estado veredito : {Estado::Recusado, Estado::Permitido}) {
        Espera t;
        const double inicio = double(clock().tickMs()) / 1000.0;
        t.validar();
        ASSERT_TRUE(t.aguardando());
        EXPECT_EQ(t.v.ListaDeBilhetesOnLine.count(), 0) << "the ticket is taken";
        EXPECT_DOUBLE_EQ(nextVisitTick(t.v, true, inicio, Now()), inicio + 2)
            << "woken at the limit";
        EXPECT_TRUE(t.dm.historicos.isEmpty());

        t.relogio.advanceSeconds(1);
        t.visitar();  // woken by something else: still waiting
        EXPECT_TRUE(t.aguardando());

        t.lenta.ultima->estado = veredito;
        t.lenta.acordar();  // no scheduler here: harmless
        t.visitar();
        EXPECT_FALSE(t.lenta.viva) << "the question is dropped once answered";
        EXPECT_EQ(t.amb.esperas->quantidade(), 0);
        if (veredito == Estado::Recusado) {
            EXPECT_EQ(t.linha(0), QStringLiteral("BLOQUEADO"));
            EXPECT_EQ(t.linha(1), QStringLiteral("ORVALO"));
            ASSERT_EQ(t.dm.historicos.size(), 1);
            EXPECT_EQ(t.dm.historicos[0].codErro, 51);
            EXPECT_EQ(t.v.EstadoAtual, ESTADO_LIGAR_LED_VERMELHO);
        } else {
            EXPECT_EQ(t.linha(1), QStringLiteral("ENTRADA LIBERADA"));
            EXPECT_EQ(t.v.EstadoAtual, ESTADO_BLOQUEAR_ENTRADAS);
            EXPECT_EQ(t.v.DadosAcesso.CodVeiculo, 1);
        }
    }
}

TEST(ExternalWait, TheLimitPassedTheDefaultDecides) {
    for (const bool libera : {true, false}) {
        Espera t;
        t.lenta.padrao = libera;
        t.validar();
        ASSERT_TRUE(t.aguardando());
        t.relogio.advanceSeconds(2);
        t.visitar();
        EXPECT_EQ(t.linha(1),
                  libera ? QStringLiteral("ENTRADA LIBERADA") : QStringLiteral("ORVALO"));
    }
}

// Disconnected while waiting: that decision is gone with its question; the next ticket
// after the reconnection is decided afresh.
TEST(ExternalWait, ADisconnectionDropsTheWaitingDecision) {
    Espera t;
    t.validar();
    ASSERT_TRUE(t.aguardando());
    changeState(t.v, {.EstadoAtual = ESTADO_RECONECTAR,
                      .EstadoProximo = ESTADO_CONECTAR,
                      .EstadoAnterior = ESTADO_VALIDAR_ACESSO});
    t.v.ConsultarOrvalo = false;
    t.validar(Validacao::leitura(QStringLiteral("2002")));
    EXPECT_FALSE(t.lenta.viva);
    EXPECT_EQ(t.amb.esperas->quantidade(), 0);
    EXPECT_EQ(t.v.DadosAcesso.Cracha, QStringLiteral("0000000000002002"));
    EXPECT_EQ(t.v.EstadoAtual, ESTADO_BLOQUEAR_ENTRADAS);
}

}  // namespace
}  // namespace zelvar::test
