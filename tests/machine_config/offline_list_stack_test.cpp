// Offline lists read off the event loop and shared: the whole server side on the demo site
// (everyone at every terminal in operation, Iara at terminal 1 only), the real builder on
// the embedded database, the simulated terminals over loopback.

#include "common/log_categories.h"
#include "config_stack.h"
#include "data/offline_list_builder.h"
#include "machine/step_support.h"
#include "machine/visit_schedule.h"
#include "protocol/constantes.h"

namespace zelvar::test {
namespace {

int contar(const sim::SimTerminal& t, quint8 comando) {
    int n = 0;
    for (const sim::ReceivedCommand& c : t.model().history()) n += c.comando == comando;
    return n;
}

class OfflineListStack : public ConfigStack {
  protected:
    void comLista(const QString& terminais, int digitos = 14) {
        sql(QStringLiteral("UPDATE TERMINAIS SET HAB_LISTA_OFF = 'S', DIGITOSCRACHA = %1 WHERE "
                           "CODTERMINAL IN (%2)")
                .arg(digitos)
                .arg(terminais));
    }
    // Polling and in operation (its first polling turn marks it so).
    bool emPolling(const QList<int>& numeros) {
        return runUntil(
            [&] {
                return std::all_of(numeros.begin(), numeros.end(), [&](int n) {
                    return emEstado(n, ESTADO_POLLING) && vexa(n).VexaConectado;
                });
            },
            0.25);
    }
    qint64 leituras() { return dm->offlineLists().reads(); }
    QByteArray pacote(int n, int p) {
        return sim(n).model().lastBlock(CMD::CMD_ENVIAR_LISTA_VEXA_ACESSO, p);
    }
    bool naLista(int n, const QString& cartao) {
        return sim(n).model().offlineList().contains(cartao, vexa(n).QtdDigitos);
    }
    // Command 28 as the command port gives it; the answer once the list is read.
    std::optional<EnvioDeLista> reenviar(int n) {
        std::optional<EnvioDeLista> resposta;
        driver->pedirEnvioDeLista(n, [&](const EnvioDeLista& e) { resposta = e; });
        if (!runUntil([&] { return resposta.has_value(); })) return std::nullopt;
        return resposta;
    }
};

// Terminals with the same people and digit count: one database read for all of them, one
// encoded list they all hold, and every terminal gets the same blocks.
TEST_F(OfflineListStack, TerminalsWithTheSameListShareOneReadAndOneEncodedList) {
    comLista("2, 7, 10");
    start({2, 7, 10});
    ASSERT_TRUE(emPolling({2, 7, 10})) << log.linhas().join('\n').toStdString();
    EXPECT_EQ(leituras(), 1) << log.linhas().join('\n').toStdString();
    const SharedOfflineList* lista = vexa(7).offlineListBlocks.get();
    ASSERT_NE(lista, nullptr);
    EXPECT_EQ(vexa(2).offlineListBlocks.get(), lista);
    EXPECT_EQ(vexa(10).offlineListBlocks.get(), lista);
    EXPECT_EQ(vexa(2).ListaOFFLine.constData(), vexa(7).ListaOFFLine.constData());
    for (const int n : {2, 10}) {
        EXPECT_EQ(pacote(n, 0), pacote(7, 0));
        EXPECT_EQ(pacote(n, 1), pacote(7, 1));
    }
    EXPECT_TRUE(naLista(2, "1001"));
    EXPECT_FALSE(naLista(2, "1009"));  // Iara: terminal 1 only
    EXPECT_FALSE(naLista(2, "1005"));  // Elisa: inactive
}

// What makes lists differ: the people linked (Iara at terminal 1), the digit count (the
// same cards, encoded otherwise), the firmware (the variable list of a Vexa Net). Still
// one read for the roster.
TEST_F(OfflineListStack, DifferentPeopleDigitCountOrFirmwareGetTheirOwnLists) {
    comLista("1, 7, 8");
    comLista("10", 8);
    start({1, 7, 8, 10});
    ASSERT_TRUE(emPolling({1, 7, 8, 10})) << log.linhas().join('\n').toStdString();
    EXPECT_EQ(leituras(), 1);
    EXPECT_TRUE(naLista(1, "1009"));
    EXPECT_FALSE(naLista(7, "1009"));
    EXPECT_NE(vexa(1).offlineListBlocks.get(), vexa(7).offlineListBlocks.get());
    // Another digit count: its own blocks over the same cards.
    EXPECT_NE(vexa(10).offlineListBlocks.get(), vexa(7).offlineListBlocks.get());
    EXPECT_EQ(vexa(10).ListCartoes.constData(), vexa(7).ListCartoes.constData());
    EXPECT_NE(pacote(10, 0), pacote(7, 0));
    EXPECT_TRUE(naLista(10, "1001"));
    // The Vexa Net takes the variable list of the same people.
    EXPECT_EQ(vexa(8).offlineListBlocks.get(), vexa(7).offlineListBlocks.get());
    EXPECT_EQ(sim(8).model().lastBlock(CMD::CMD_ENVIAR_LISTA_ACESSO_VARIAVEL),
              vexa(7).offlineListBlocks->variable.bytes);
    EXPECT_TRUE(naLista(8, "1001"));
}

// Every list asked is read after it was asked: a person added is in the resend (command
// 28), the next day's resend is read again, and so is the roster of a new start of
// communication, with the settings read again. A terminal that asked nothing keeps the
// list it has.
TEST_F(OfflineListStack, AResendANewDayAndANewRosterReadTheListAgain) {
    comLista("2, 7");
    start({2, 7});
    ASSERT_TRUE(emPolling({2, 7}));
    ASSERT_EQ(leituras(), 1);
    const int pessoas = int(vexa(7).ListCartoes.size());
    EXPECT_FALSE(naLista(7, "5050"));

    sql("INSERT INTO PEDESTRES (CODIGO, NOME, CRACHA, ATIVO) VALUES (50, 'Otto', "
        "'0000000000005050', 'S')");
    sql("INSERT INTO TERMINAIS_PEDESTRES (CODTERMINAL, CODPEDESTRE) VALUES (2, 50)");
    sql("INSERT INTO TERMINAIS_PEDESTRES (CODTERMINAL, CODPEDESTRE) VALUES (7, 50)");
    const std::optional<EnvioDeLista> envio = reenviar(7);
    ASSERT_TRUE(envio);
    EXPECT_TRUE(envio->aceito);
    EXPECT_EQ(envio->pessoas, pessoas + 1);
    EXPECT_EQ(envio->deFora, 0);
    EXPECT_EQ(leituras(), 2);
    ASSERT_TRUE(runUntil([&] { return naLista(7, "5050") && emEstado(7, ESTADO_POLLING); }, 0.25));
    EXPECT_FALSE(naLista(2, "5050"));
    EXPECT_NE(vexa(2).offlineListBlocks.get(), vexa(7).offlineListBlocks.get());

    // The next day: read again, nothing kept from yesterday.
    manual.advanceSeconds(86400);
    sql("UPDATE PEDESTRES SET ATIVO = 'N' WHERE CODIGO = 50");
    ASSERT_TRUE(reenviar(2));
    EXPECT_EQ(leituras(), 3);
    ASSERT_TRUE(runUntil(
        [&] {
            return contar(sim(2), CMD::CMD_ENVIAR_LISTA_VEXA_ACESSO) >= 4 &&
                   emEstado(2, ESTADO_POLLING);
        },
        0.25));
    EXPECT_FALSE(naLista(2, "5050"));

    // A new start of communication reads the terminals' settings and lists again (the
    // terminals need not connect for it).
    sql("UPDATE TERMINAIS SET DIGITOSCRACHA = 8 WHERE CODTERMINAL = 7");
    driver->PararPooling(0);
    driver->IniciaComunicacao();
    ASSERT_TRUE(waitFor([&] {
        return vexa(7).offlineListPending && !waitingForOfflineList(vexa(7)) &&
               vexa(2).offlineListPending && !waitingForOfflineList(vexa(2));
    }));
    EXPECT_EQ(leituras(), 4);
    const OfflineListAnswer a7 = *vexa(7).offlineListPending->answer();
    const OfflineListAnswer a2 = *vexa(2).offlineListPending->answer();
    EXPECT_EQ(a7.list->digits, 8);
    EXPECT_EQ(a2.list->digits, 14);
    EXPECT_EQ(a7.list->cards.constData(), a2.list->cards.constData());
    EXPECT_EQ(a7.list->cards.size(), pessoas);
}

// A data module whose list builder cannot read its database: the terminals' lists fail as
// a failed read always did.
class BrokenListsDm final : public TDMTop {
  public:
    BrokenListsDm(const QString& pasta, const QString& arquivo, MainAppNotifier* notificador,
                  const LogSink& log)
        : TDMTop(pasta, arquivo, notificador, log), builder(log) {}
    std::unique_ptr<PendingOfflineList> askOfflineList(
        int terminal, int digits, std::function<void()> wake,
        std::function<void(const OfflineListAnswer&)> told) override {
        if (!builder.running()) {
            DatabaseSettings broken = settings();
            broken.location = parseDatabaseLocation(QDir::temp().filePath("zelvar-nao-existe.fdb"));
            builder.start(broken);
        }
        return builder.submit(terminal, digits, std::move(wake), std::move(told));
    }
    OfflineListBuilder builder;
};

class OfflineListFailure : public OfflineListStack {
  protected:
    std::unique_ptr<TDMTop> criarDm(const QString& pasta, const QString& arquivo) override {
        return std::make_unique<BrokenListsDm>(pasta, arquivo, notificador, log.sink(lcData()));
    }
};

// The read fails: the log line of a failed read, and the terminal is configured with the
// empty list (nobody passes offline) and goes on to polling, as it always did.
TEST_F(OfflineListFailure, AFailedReadIsLoggedAndTheTerminalTakesTheEmptyList) {
    start({7});
    ASSERT_TRUE(emPolling({7})) << log.linhas().join('\n').toStdString();
    EXPECT_EQ(log.linhas()
                  .filter(QStringLiteral("Não foi possível ler a lista off-line do terminal 7: "))
                  .size(),
              1)
        << log.linhas().join('\n').toStdString();
    EXPECT_EQ(pacote(7, 0), QByteArray(65536, '\0'));
    EXPECT_EQ(pacote(7, 1), QByteArray(65536, '\0'));
    EXPECT_TRUE(vexa(7).ListCartoes.isEmpty());
    EXPECT_TRUE(status.contains(QStringLiteral("Envio de lista concluído para o equipamento 7")));
}

// A data module whose lists, read by its builder, are handed over only when the test says:
// a read that takes as long as the test wants.
class HeldListsDm final : public TDMTop {
  public:
    using TDMTop::TDMTop;

    class Held final : public PendingOfflineList {
      public:
        Held(std::unique_ptr<PendingOfflineList> read, const bool& released)
            : read_(std::move(read)), released_(released) {}
        std::optional<OfflineListAnswer> answer() const override {
            return released_ ? read_->answer() : std::nullopt;
        }

      private:
        std::unique_ptr<PendingOfflineList> read_;
        const bool& released_;
    };

    std::unique_ptr<PendingOfflineList> askOfflineList(
        int terminal, int digits, std::function<void()> wake,
        std::function<void(const OfflineListAnswer&)> told) override {
        wakes.push_back(wake);
        auto read = TDMTop::askOfflineList(
            terminal, digits, [] {}, std::move(told));
        return std::make_unique<Held>(std::move(read), released);
    }
    void release() {
        released = true;
        for (const auto& w : wakes) w();
    }

    bool released = false;
    std::vector<std::function<void()>> wakes;
};

class OfflineListHeld : public OfflineListStack {
  protected:
    std::unique_ptr<TDMTop> criarDm(const QString& pasta, const QString& arquivo) override {
        auto d = std::make_unique<HeldListsDm>(pasta, arquivo, notificador, log.sink(lcData()));
        held = d.get();
        return d;
    }
    HeldListsDm* held = nullptr;
};

// While a terminal's list is being read the loop goes on: another terminal's keep-alive
// is sent and answered. The terminal waiting for its list stays in its list step, sends
// nothing and is not visited until its list is in; then it is configured with it.
TEST_F(OfflineListHeld, TheLoopServesTheOthersWhileATerminalWaitsForItsList) {
    comLista("7");
    start({2, 7});
    ASSERT_TRUE(runUntil([&] {
        return emPolling({2}) && emEstado(7, ESTADO_ENVIAR_LISTA_ACESSOS_ESTENDIDA);
    })) << log.linhas().join('\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return leituras() == 1; }));
    EXPECT_TRUE(waitingForOfflineList(vexa(7)));
    EXPECT_EQ(nextVisitTick(vexa(7), true, agoraTick(), Now()), kNeverVisit);

    const size_t enviadosA7 = sim(7).model().history().size();
    const int pings = contar(sim(2), CMD::CMD_PING_ONLINE);
    manual.advanceSeconds(6);
    driver->reschedule();
    ASSERT_TRUE(runUntil([&] { return contar(sim(2), CMD::CMD_PING_ONLINE) > pings; }));
    for (int i = 0; i < 20; ++i) passe();
    EXPECT_TRUE(emPolling({2}));
    EXPECT_TRUE(emEstado(7, ESTADO_ENVIAR_LISTA_ACESSOS_ESTENDIDA));
    EXPECT_EQ(sim(7).model().history().size(), enviadosA7);

    held->release();
    ASSERT_TRUE(runUntil([&] { return emPolling({7}); }, 0.25))
        << log.linhas().join('\n').toStdString();
    EXPECT_TRUE(naLista(7, "1001"));
}

}  // namespace
}  // namespace zelvar::test
