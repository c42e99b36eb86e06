#include <gtest/gtest.h>

#include "machine/event_intake.h"
#include "machine/state_door.h"
#include "machine_harness.h"
#include "protocol/constantes.h"
#include "support/function_ticket_import.h"

namespace zelvar::test {
namespace {

QByteArray bilheteOnline(const QList<int>& digitos) {
    QByteArray b(24, char(0xFF));
    b[0] = 1;
    b[1] = 0;
    b[2] = char(Origem_VIA_LEITOR1);
    b[3] = 0;
    for (int i = 0; i < digitos.size(); ++i) b[4 + i] = char(digitos[i]);
    const char data[] = {3, 3, 26, 9, 5, 7};
    for (int i = 0; i < 6; ++i) b[18 + i] = data[i];
    return b;
}

struct IntakeTest : ::testing::Test {
    void SetUp() override {
        ensureApp();
        auto v = std::make_unique<TVexa>();
        v->Numero = 1;
        changeState(
            *v, {.EstadoAtual = ESTADO_ESPERA, .EstadoProximo = ESTADO_RECEBER_VERSAO_FIRMWARE});
        roster.Adicionar(std::move(v));
        intake.IniciarEventos(link);
        intake.setImportaBilhete(&importa);
        importa.set([this](TVexa& v, const QByteArray&, bool, std::function<void()>) {
            importados << v.BilheteColetado.Cartao;
            return true;
        });
    }
    TVexa& v() { return *roster.getVexa(0); }

    TListaDeVexas roster;
    RecordingDatabase dm;
    EventLog log{100};
    FakeVexaInterface link;
    EventIntake intake{roster, dm, log};
    FunctionTicketImport importa;
    QStringList importados;
};

TEST_F(IntakeTest, EventsForAnUnknownTerminalChangeNothing) {
    link.raiseConnected(9);
    link.raiseAck(9, 26);
    link.raiseData(9, 250, QByteArray(16, 'x'));
    link.raiseTicket(9, bilheteOnline({1, 2, 3}));
    link.raiseDisconnected(9);
    EXPECT_EQ(v().EstadoAtual, ESTADO_ESPERA);
    EXPECT_TRUE(v().BufferRecebido.isEmpty());
    EXPECT_EQ(v().ListaDeBilhetesOnLine.count(), 0);
    EXPECT_TRUE(dm.online.isEmpty());
    EXPECT_TRUE(log.linhas().isEmpty());
}

TEST_F(IntakeTest, RepliesMoveToTheAwaitedStateAndKeepTheData) {
    link.raiseNack(1, 250);
    link.raiseTimeout(1, 250);
    EXPECT_EQ(v().EstadoAtual, ESTADO_ESPERA);  // refusals leave the wait to its time-out
    const QByteArray dados = QByteArray::fromHex("0e000006020100000000000000000000");
    link.raiseData(1, 250, dados);
    EXPECT_EQ(v().EstadoAtual, ESTADO_RECEBER_VERSAO_FIRMWARE);
    EXPECT_EQ(v().BufferRecebido, dados);
}

// A reply for a terminal that no longer waits (its wait ran out, it was reset) belongs to
// nobody: it must not push the terminal into the state of an older command's reply.
TEST_F(IntakeTest, AReplyOutsideTheWaitIsIgnoredAndTheConnectionEventStillRestarts) {
    changeState(v(), {.EstadoAtual = ESTADO_RECONECTAR, .EstadoProximo = ESTADO_CONECTAR});
    link.raiseAck(1, 26);
    link.raiseData(1, 250, QByteArray(16, 'x'));
    EXPECT_EQ(v().EstadoAtual, ESTADO_RECONECTAR);
    EXPECT_TRUE(v().BufferRecebido.isEmpty());
    link.raiseConnected(1);
    EXPECT_EQ(v().EstadoAtual, ESTADO_CONECTAR);
}

TEST_F(IntakeTest, TicketsAreQueuedInOrderImportedOrReported) {
    link.raiseTicket(1, bilheteOnline({0, 0, 1, 2, 3}));
    link.raiseTicket(1, bilheteOnline({}));
    ASSERT_EQ(v().ListaDeBilhetesOnLine.count(), 2);
    EXPECT_EQ(v().ListaDeBilhetesOnLine.getBilhete(0)->Cartao, QStringLiteral("123"));
    EXPECT_EQ(v().ListaDeBilhetesOnLine.getBilhete(1)->Cartao, QString());

    // During collection a stored ticket is imported and handed to the collection step.
    changeState(v(), ESTADO_COLETA_BILHETES_VEXA_ACESSO);
    const QByteArray guardado =
        QByteArray::fromHex("00000103031a0905") + QByteArray::fromHex("00112233445566ab");
    link.raiseTicket(1, guardado, true);
    EXPECT_EQ(importados, QStringList{QStringLiteral("00112233445566AB")});
    EXPECT_TRUE(v().BilheteOff);
    EXPECT_EQ(v().ListaDeBilhetesOnLine.count(), 2);
    v().BilheteOff = false;

    link.clearCalls();
    link.raiseTicket(1, QByteArray::fromHex("0100"));  // garbled: reported, nothing stored
    EXPECT_EQ(v().ListaDeBilhetesOnLine.count(), 2);
    ASSERT_EQ(log.linhas().size(), 1);
    EXPECT_TRUE(log.linhas().first().contains(QStringLiteral("Vexa 1: bilhete descartado")));
    EXPECT_TRUE(log.linhas().first().contains(QStringLiteral("bytes 01 00")));
    EXPECT_TRUE(link.calls().isEmpty());  // an online ticket awaits no answer

    // A garbled stored ticket is still answered, or it would hold the store behind it.
    link.raiseTicket(1, QByteArray::fromHex("000001"), true);
    EXPECT_TRUE(v().BilheteOff);
    EXPECT_EQ(importados.size(), 1);
}

// A read whose card does not decode is posted for the terminal's own step to refuse,
// whatever state it is in; the state, the queue and the link are left alone. An event of
// the terminal that does not decode is only reported.
TEST_F(IntakeTest, AnUndecodableReadIsPostedForItsRefusalOtherEventsAreDropped) {
    const Estado antes = v().EstadoAtual;
    QByteArray sensor = bilheteOnline({1, 0xEE});
    sensor[2] = char(Origem_EVENTO_SENSOR2);
    link.raiseTicket(1, sensor);
    EXPECT_FALSE(v().unreadableReadRefusal);
    ASSERT_EQ(log.linhas().size(), 1);
    EXPECT_TRUE(log.linhas().first().contains(QStringLiteral("Vexa 1: bilhete descartado")));

    link.raiseTicket(1, bilheteOnline({1, 0xEE, 7}));
    EXPECT_TRUE(v().unreadableReadRefusal);
    EXPECT_EQ(v().EstadoAtual, antes);
    EXPECT_EQ(v().ListaDeBilhetesOnLine.count(), 0);
    EXPECT_TRUE(link.calls().isEmpty());
    ASSERT_EQ(log.linhas().size(), 2);
    EXPECT_TRUE(log.linhas().last().contains(QStringLiteral("Vexa 1: leitura ilegível recusada")));
    EXPECT_TRUE(log.linhas().last().contains(QStringLiteral("bytes 01 00 02 00 01 ee 07 ff")));
}

// A stored ticket still in flight when the collection is over is answered at once, once
// imported; one the import could not keep anywhere is left on the terminal.
TEST_F(IntakeTest, StoredTicketOutsideCollectionIsAnsweredOnlyWhenKept) {
    const QByteArray guardado =
        QByteArray::fromHex("00000103031a0905") + QByteArray::fromHex("00112233445566ab");
    changeState(v(), ESTADO_POLLING);
    link.clearCalls();
    link.raiseTicket(1, guardado, true);
    ASSERT_EQ(link.calls().size(), 1);
    EXPECT_EQ(link.calls().first().call, FakeVexaInterface::Call::SendResponse);
    EXPECT_FALSE(v().BilheteOff);

    importa.set([](TVexa&, const QByteArray&, bool, std::function<void()>) { return false; });
    link.clearCalls();
    link.raiseTicket(1, guardado, true);
    EXPECT_TRUE(link.calls().isEmpty());
}

// A ticket answered later (its group not committed yet) is answered only when the import
// says it is durable, and only on the connection that brought it: a terminal that
// reconnected meanwhile sends it again instead.
TEST_F(IntakeTest, TicketKeptLaterIsAnsweredThenAndOnlyOnItsOwnConnection) {
    const QByteArray guardado =
        QByteArray::fromHex("00000103031a0905") + QByteArray::fromHex("00112233445566ab");
    std::function<void()> depois;
    importa.set([&](TVexa&, const QByteArray&, bool, std::function<void()> g) {
        depois = std::move(g);
        return false;
    });
    changeState(v(), ESTADO_POLLING);
    for (const bool reconecta : {false, true}) {
        link.clearCalls();
        link.raiseTicket(1, guardado, true);
        EXPECT_TRUE(link.calls().isEmpty()) << reconecta;
        ASSERT_TRUE(depois);
        if (reconecta) {
            link.raiseDisconnected(1);
            link.raiseConnected(1);
            changeState(v(), ESTADO_POLLING);
            link.clearCalls();
        }
        std::exchange(depois, nullptr)();
        ASSERT_EQ(link.calls().size(), reconecta ? 0 : 1) << reconecta;
        if (!reconecta) {
            EXPECT_EQ(link.calls().first().call, FakeVexaInterface::Call::SendResponse);
        }
    }
}

TEST_F(IntakeTest, DetachedEventsAreNotHandled) {
    intake.FinalizarEventos();
    link.raiseConnected(1);
    EXPECT_EQ(v().EstadoAtual, ESTADO_ESPERA);
}

}  // namespace
}  // namespace zelvar::test
