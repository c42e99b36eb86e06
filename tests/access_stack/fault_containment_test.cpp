// A failure nothing inside a step or an event handler caught, on the real stack: two
// simulated terminals over loopback, the real driver on its own timers, the embedded
// database. The failure is contained where it happened: it lands in the daily exception
// report, the terminal it concerns reconnects, the other is served on, and the process
// (this test) goes on.

#include <QFile>
#include <stdexcept>

#include "access_stack.h"
#include "common/exception_report.h"
#include "common/log_categories.h"

namespace zelvar::test {
namespace {

// The data module with a fault that can be switched on: marking one terminal offline
// throws, as a database driver fault would.
class DataModuleWithFault : public TDMTop {
  public:
    using TDMTop::TDMTop;
    void setOnLine(int codTerminal, bool status) override {
        if (!status && codTerminal == falhaNoTerminal)
            throw std::runtime_error("falha injetada ao marcar o terminal off-line");
        TDMTop::setOnLine(codTerminal, status);
    }
    int falhaNoTerminal = 0;
};

class FaultContainmentTest : public AccessStack {
  protected:
    void SetUp() override {
        AccessStack::SetUp();
        relatorio = std::make_unique<TActiveHandleException>(home.path(), QStringLiteral("zelvar"));
        ajustarHooks = [this](DriverHooks& h) {
            h.relatarExcecao = [this](const QString& m) {
                relatorio->AppException(m, pilhaAtual());
            };
        };
    }

    std::unique_ptr<TDMTop> criarDm(const QString& pasta, const QString& arquivo) override {
        auto m =
            std::make_unique<DataModuleWithFault>(pasta, arquivo, notificador, log.sink(lcData()));
        comFalha = m.get();
        return m;
    }

    // The "E.Message: " lines of today's report.
    QStringList relatos() {
        QFile f(relatorio->setLogName());
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList out;
        for (const QByteArray& l : f.readAll().split('\n'))
            if (l.startsWith("E.Message: ")) out << QString::fromUtf8(l.mid(11));
        return out;
    }

    // Terminal 1 decides, releases and records a read while terminal 2 is away.
    void terminal1Atende(int linhasAntes) {
        ler(1, "1001");
        ASSERT_TRUE(esperaLiberacao(1)) << log.linhas().join('\n').toStdString();
        passar(1);
        ASSERT_TRUE(esperaFim(1, linhasAntes + 1));
    }

    std::unique_ptr<TActiveHandleException> relatorio;
    DataModuleWithFault* comFalha = nullptr;
};

TEST_F(FaultContainmentTest, AStepThatThrowsCostsOnlyItsTerminalAReconnection) {
    bool falhar = false;
    ajustarPassos = [&falhar](StepTable& passos) {
        const StepTable padrao = defaultStepTable();
        passos.registrar(ESTADO_POLLING, [padrao, &falhar](StepContext& ctx) {
            if (falhar && ctx.vexa.Numero == 2) {
                falhar = false;
                throw std::runtime_error("falha injetada no passo");
            }
            padrao.executar(ESTADO_POLLING, ctx);
        });
    };
    iniciar({1, 2});
    falhar = true;
    ler(2, "1001");
    ASSERT_TRUE(eventsUntil([&] { return !relatos().isEmpty(); }))
        << log.linhas().join('\n').toStdString();
    EXPECT_EQ(relatos(),
              QStringList{QStringLiteral("Vexa 2, passo ESTADO_POLLING: falha injetada no passo")});
    EXPECT_TRUE(emEstado(2, ESTADO_RECONECTAR));
    EXPECT_FALSE(vexa(2).VexaConectado);

    terminal1Atende(0);
    // Terminal 2 is probed again after the reconnection pause and comes back to polling.
    advance(16);
    ASSERT_TRUE(todosOciosos({1, 2})) << log.linhas().join('\n').toStdString();
    EXPECT_TRUE(vexa(2).VexaConectado);
}

TEST_F(FaultContainmentTest, AnEventHandlerThatThrowsCostsOnlyItsTerminalAReconnection) {
    iniciar({1, 2});
    comFalha->falhaNoTerminal = 2;
    sim(2).dropConnection();
    ASSERT_TRUE(eventsUntil([&] { return !relatos().isEmpty(); }))
        << log.linhas().join('\n').toStdString();
    comFalha->falhaNoTerminal = 0;
    ASSERT_EQ(relatos().size(), 1);
    EXPECT_TRUE(
        relatos()[0].startsWith(QStringLiteral("Vexa 2, evento desconexão: falha injetada")))
        << relatos()[0].toStdString();
    EXPECT_TRUE(emEstado(2, ESTADO_RECONECTAR));

    terminal1Atende(0);
    sim(2).comeBack();
    ASSERT_TRUE(todosOciosos({1, 2})) << log.linhas().join('\n').toStdString();
}

}  // namespace
}  // namespace zelvar::test
