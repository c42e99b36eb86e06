#pragma once

#include <QList>
#include <functional>
#include <limits>
#include <stdexcept>

#include "common/clock.h"
#include "common/event_log.h"
#include "link/fake_vexa_interface.h"
#include "machine/state_door.h"
#include "machine/step_context.h"
#include "machine/step_table.h"
#include "machine/steps_configuration.h"
#include "machine/steps_release.h"
#include "machine/steps_signals.h"
#include "model/vexa.h"
#include "support/event_loop.h"
#include "support/null_access_database.h"
#include "ui/headless_ui.h"

namespace zelvar::test {

// Stands in for the data module: keeps every history row and every badge check, and
// fails either on request.
class ReleaseDatabase final : public NullAccessDatabase {
  public:
    int GravaHistoricoTop(const HistoricoPassagem& p) override {
        if (falharHistorico) throw std::runtime_error("banco fora");
        historicos.append(p);
        return historicos.size();
    }
    quint8 LiberaAcessoPedestre(const LiberaAcessoEntrada&, LiberaAcessoSaida&) override {
        return 0;
    }
    bool ChecaDesabilitarCracha(const QString& cracha) override {
        crachasChecados.append(cracha);
        if (falharChecagem) throw std::runtime_error("sem conexão");
        return false;
    }

    // Each row's mark is its number; durable up to `duraveis` (every row at once unless a
    // test holds them back).
    quint64 marcaUltimaPassagem() const override { return quint64(historicos.size()); }
    bool passagemDuravel(quint64 marca) const override { return marca <= duraveis; }
    void setAoTornarDuravel(std::function<void()> aviso) override { aviso_ = std::move(aviso); }
    // The rows written so far become durable, and the listener is told.
    void tornarDuraveis() {
        duraveis = quint64(historicos.size());
        if (aviso_) aviso_();
    }

    QList<HistoricoPassagem> historicos;
    QStringList crachasChecados;
    bool falharHistorico = false;
    bool falharChecagem = false;
    quint64 duraveis = std::numeric_limits<quint64>::max();

  private:
    std::function<void()> aviso_;
};

// One terminal and the release and signal steps, run one visit at a time by hand over a
// fake link and a manual clock.
struct ReleaseBench {
    ReleaseBench() {
        ensureApp();
        registerReleaseSteps(passos);
        registerSignalSteps(passos);
        registerConnectionSteps(passos);
        registerConfigurationSteps(passos);
        v.Numero = 4;
        v.setMensagemPadraoOn(QStringLiteral("ON-LINE"));
        v.TempoInicialPingOnLine = Now();
    }
    // One visit of the terminal in its current state.
    void visitar() {
        StepContext ctx{v, link, dm, ui, log};
        passos.executar(v.EstadoAtual, ctx);
    }
    const FakeVexaInterface::Record* ultimo() const { return link.lastCall(); }
    int envios() const { return link.calls().size(); }

    ManualClock relogio;
    ScopedClock escopo{relogio};
    FakeVexaInterface link;
    ReleaseDatabase dm;
    HeadlessUi ui;
    EventLog log{100};
    StepTable passos;
    TVexa v;
};

inline TBilhete bilheteOnline(quint8 origem, quint8 complemento = 0,
                              const QString& cartao = QStringLiteral("555")) {
    TBilhete b;
    b.Modo = 1;
    b.Origem = origem;
    b.Complemento = complemento;
    b.Cartao = cartao;
    return b;
}

}  // namespace zelvar::test
