// Stored tickets that wait in the journal are written off the event loop: while the
// writer's transaction is held by the test, the other terminals are kept alive and the
// command port answers; once let go, every ticket lands once, in order. An older site's
// pending-ticket file is taken into the journal at the start.

#include <QSqlError>

#include "../control/command_stack.h"
#include "access_stack.h"
#include "data/history_spool.h"
#include "data/journal_writer.h"

namespace zelvar::test {
namespace {

class PendingDrainTest : public AccessStack {
  protected:
    void TearDown() override {
        servidor.fechar();
        AccessStack::TearDown();
    }

    QString arquivoPendentes() const {
        return QDir(home.path()).filePath(QStringLiteral("BilhetesPendentes.txt"));
    }

    // Ticket `i` of terminal 2: Ana and Bruno in turn, a second apart.
    static HistoricoPassagem bilhete(int i) {
        HistoricoPassagem r;
        r.horarioPassagem = QDateTime(QDate(2026, 1, 4), QTime(6, 0)).addSecs(i);
        r.cracha = i % 2 ? QStringLiteral("0000000000001002") : QStringLiteral("0000000000001001");
        r.sentido = QLatin1Char('E');
        r.estado = QLatin1Char('L');
        r.numTerminal = 2;
        r.dedutivoOffLine = false;
        return r;
    }
    static QString linhaEsperada(int i) {
        const HistoricoPassagem r = bilhete(i);
        return QStringLiteral("%1;E;L;2;%2")
            .arg(r.cracha, r.horarioPassagem.toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    }

    int historicoColetado() {
        QSqlQuery q(bancoDoTeste());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM HISTORICO WHERE ORIGEM = 'C'"));
        return q.next() ? q.value(0).toInt() : -1;
    }

    // The server's command port (its interpreter is the assembly's).
    CommandServer& servidor = montagem->commandServer();
    CommandClient cliente;
    int pings = 0;
};

TEST_F(PendingDrainTest, LoopServesTerminalsAndCommandsWhileTheDrainWaitsThenEveryTicketOnce) {
    constexpr int kBilhetes = 2000;
    {
        // A pending file as an earlier release wrote it: rows without keys.
        HistorySpool antigo(arquivoPendentes());
        for (int i = 0; i < kBilhetes; ++i) ASSERT_TRUE(antigo.append(bilhete(i)));
    }
    // The test's transaction holds the mark the writer's first group must write with it.
    QSqlDatabase teste = bancoDoTeste();
    ASSERT_TRUE(teste.transaction());
    const std::unique_ptr<QSqlDatabase, void (*)(QSqlDatabase*)> soltar(
        &teste, [](QSqlDatabase* c) { c->rollback(); });
    QSqlQuery trava(teste);
    ASSERT_TRUE(
        trava.prepare("UPDATE OR INSERT INTO BILHETES_COLETADOS (TERMINAL, BILHETE) VALUES (?, ?) "
                      "MATCHING (TERMINAL)"));
    trava.addBindValue(JournalWriter::kTicketMark);
    trava.addBindValue(QStringLiteral("00"));
    ASSERT_TRUE(trava.exec()) << trava.lastError().text().toStdString();

    iniciar({1});
    QObject::connect(&sim(1), &sim::SimTerminal::commandHandled, &sim(1), [this](int, quint8 c) {
        if (c == CMD::CMD_PING_ONLINE) ++pings;
    });
    ASSERT_TRUE(servidor.abrir(0));
    montagem->buildCommandInterpreter();
    ASSERT_TRUE(cliente.conectar(servidor.porta()));
    EXPECT_FALSE(QFile::exists(arquivoPendentes()));  // taken into the journal

    // Meanwhile the loop keeps terminal 1 alive and answers the command port.
    const int antes = pings;
    ASSERT_TRUE(ate([&] { return pings > antes; }, 6)) << log.linhas().join('\n').toStdString();
    cliente.enviar("98");
    ASSERT_TRUE(eventsUntil([&] { return cliente.recebeu("11;Comando desconhecido: 98"); }));
    EXPECT_EQ(dm->bilhetesNoDiario(), kBilhetes);
    EXPECT_EQ(historicoColetado(), 0);

    ASSERT_TRUE(teste.rollback());
    ASSERT_TRUE(eventsUntil([&] { return dm->bilhetesNoDiario() == 0; }, 120000))
        << log.linhas().join('\n').toStdString();
    QStringList esperado;
    for (int i = 0; i < kBilhetes; ++i) esperado << linhaEsperada(i);
    EXPECT_EQ(historico(), esperado);
    EXPECT_EQ(dm->bilhetesGravados(), kBilhetes);
}

// What an older server killed after a group's commit and before its file was rewritten
// left: the file still holds the rows whose last key the database stored. They keep their
// keys in the journal and are skipped.
TEST_F(PendingDrainTest, RowsUpToTheStoredKeyAreNotWrittenAgain) {
    constexpr int kBilhetes = 600, kJaGravados = 300;
    {
        HistorySpool arquivo(arquivoPendentes());
        for (int i = 0; i < kBilhetes; ++i)
            ASSERT_TRUE(arquivo.appendKeyed({bilhete(i), SpoolKey{QStringLiteral("lote"), i + 1}}));
    }
    QSqlQuery marca(bancoDoTeste());
    ASSERT_TRUE(marca.prepare("INSERT INTO BILHETES_COLETADOS (TERMINAL, BILHETE) VALUES (?, ?)"));
    marca.addBindValue(JournalWriter::kTicketMark);
    marca.addBindValue(QString::fromLatin1(
        SpoolKey{QStringLiteral("lote"), kJaGravados}.toText().toLatin1().toHex()));
    ASSERT_TRUE(marca.exec()) << marca.lastError().text().toStdString();

    iniciar({1});
    EXPECT_EQ(drenarPendentes(), kBilhetes - kJaGravados) << log.linhas().join('\n').toStdString();
    QStringList esperado;
    for (int i = kJaGravados; i < kBilhetes; ++i) esperado << linhaEsperada(i);
    EXPECT_EQ(historico(), esperado);
    EXPECT_EQ(dm->bilhetesNoDiario(), 0);
}

}  // namespace
}  // namespace zelvar::test
