// Stored tickets are collected exactly once: every ticket of the terminal's store reaches
// the history and the monthly file once, whatever the count, the variant, lost answers,
// reconnections or a database connection that drops under the server.

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTimer>

#include "config_stack.h"
#include "machine/steps_collection.h"
#include "protocol/constantes.h"
#include "support/function_ticket_import.h"

namespace zelvar::test {
namespace {

TEST(TicketCount, ByteZeroIsHundredsByteOneTheRest) {
    struct Caso {
        quint8 centenas, resto;
        int quantidade;
    };
    for (const Caso& c : {Caso{0, 0, 0}, Caso{0, 37, 37}, Caso{1, 20, 120}, Caso{1, 5, 105},
                          Caso{2, 0, 200}, Caso{255, 99, 25599}}) {
        EXPECT_EQ(quantidadeBilhetesOff(QByteArray(1, char(c.centenas)) + char(c.resto)),
                  c.quantidade)
            << int(c.centenas) << ' ' << int(c.resto);
    }
    EXPECT_THROW(quantidadeBilhetesOff(QByteArray(1, 1)), std::exception);
}

class ExactlyOnceTest : public ConfigStack {
  protected:
    static QDateTime quando(int i) {
        return QDateTime(QDate(2026, 1, 4), QTime(0, 0)).addSecs(60 * i);
    }

    // Stores `quantidade` released entries of badge 1001, a minute apart.
    void guardar(int numero, int quantidade) {
        for (int i = 0; i < quantidade; ++i)
            sim(numero).model().storeOfflineTicket(10, QStringLiteral("1001"), quando(i));
    }

    // Wraps the import: `antes` runs before the n-th stored ticket (from 1) is queued,
    // `depois` once its group is committed and before the terminal is answered.
    void interceptar(std::function<void(int)> antes, std::function<void(int)> depois) {
        intercepta.set([this, antes, depois](TVexa& v, const QByteArray& bytes, bool podeSerReenvio,
                                             std::function<void()> g) {
            const int n = ++recebidos;
            if (antes) antes(n);
            importador->ColetaBilhete(v, bytes, podeSerReenvio,
                                      [depois, n, g](ImportadorBilhetes::Resultado r) {
                                          if (depois) depois(n);
                                          if (r != ImportadorBilhetes::Resultado::NaoGuardado) g();
                                      });
            return false;
        });
        driver->intake().setImportaBilhete(&intercepta);
    }

    // Runs until the terminal's store is empty and it polls, bringing a dropped terminal
    // back; time moves only outside the collection (or once the store is empty), so a
    // time-driven window stays open while tickets come.
    bool coletarTudo(int numero) {
        return runUntil(
            [&] {
                sim::SimTerminal& t = sim(numero);
                if (derrubado && !t.model().connected()) {
                    t.comeBack();
                    derrubado = false;
                }
                const quint8 e = vexa(numero).EstadoAtual;
                const bool coletando = e == ESTADO_COLETA_BILHETES_VEXA_NET || e == ESTADO_ESPERA ||
                                       e == ESTADO_COLETA_BILHETES_VEXA_ACESSO;
                if (!coletando || t.model().storedTickets().empty()) manual.advanceSeconds(0.5);
                return t.model().storedTickets().empty() && e == ESTADO_POLLING;
            },
            0, 60000);
    }

    // Every stored ticket once in the history and once in the monthly file, in order.
    void umaVezCada(int numero, int quantidade) {
        QStringList esperado, linhas;
        for (int i = 0; i < quantidade; ++i) {
            esperado << QStringLiteral("0000000000001001;E;L;%1;%2")
                            .arg(numero)
                            .arg(quando(i).toString(QStringLiteral("yyyy-MM-dd hh:mm")));
            linhas << QStringLiteral("10;0000000000001001;%1;%2;E;L;")
                          .arg(numero)
                          .arg(quando(i).toString(QStringLiteral("dd/MM/yyyy;hh:mm:ss")));
        }
        EXPECT_EQ(historico(), esperado);
        EXPECT_EQ(linhasArquivoMensal(), linhas);
        EXPECT_FALSE(QFile::exists(dm->journal().rejectedPath()));
        EXPECT_EQ(sim(numero).strayTicketAnswers(), 0);
    }

    int linhasDoLog(const QString& trecho) const {
        int n = 0;
        for (const QString& l : log.linhas()) n += l.contains(trecho);
        return n;
    }

    // The importer is replaced after the 7th ticket was journalled, before the terminal
    // got its answer: the terminal sends it again on its next connection, and it is
    // recognised without a second row or line. `retido`: the journal's writer is held by
    // the test's transaction on the tickets' mark meanwhile, so the row of the 7th ticket is
    // not in the database yet when it comes again.
    void pararEntreJournalEResposta(bool retido) {
        guardar(2, 12);
        QSqlDatabase trava = db.open();
        if (retido) {
            ASSERT_TRUE(trava.transaction());
            QSqlQuery q(trava);
            ASSERT_TRUE(
                q.exec(QStringLiteral("UPDATE OR INSERT INTO BILHETES_COLETADOS (TERMINAL, "
                                      "BILHETE) VALUES (-1, '00') MATCHING (TERMINAL)")));
        }
        interceptar({}, [&](int n) {
            if (n != 7) return;
            sim(2).dropConnection();
            derrubado = true;
            // Replaced later in this turn of the event loop, not under its own callback.
            QTimer::singleShot(0, [this] {
                montagem->restartImport();
                importador = &montagem->importer();
                driver->intake().setImportaBilhete(&intercepta);
            });
        });
        ASSERT_TRUE(coletarTudo(2)) << log.linhas().join('\n').toStdString();
        if (retido) {
            EXPECT_GT(dm->bilhetesNoDiario(), 0);
            ASSERT_TRUE(trava.rollback());
        }
        umaVezCada(2, 12);
        EXPECT_EQ(recebidos, 13);
        EXPECT_FALSE(QFileInfo::exists(
            QDir(home.path()).filePath(QStringLiteral("bilhetes-coletados/terminal-2.bin"))));
    }

    int recebidos = 0;
    bool derrubado = false;
    FunctionTicketImport intercepta;
};

struct CasoColeta {
    int terminal;
    int quantidade;
    QList<int> quedas;  // the n-th tickets whose answer is lost
};

class CollectionCountTest : public ExactlyOnceTest,
                            public ::testing::WithParamInterface<CasoColeta> {};

// Counts on both sides of hundreds boundaries, on the count-driven terminal (2) and the
// time-driven one (8); the connection drops right after a ticket was imported and before
// its answer reached the terminal, which sends it again on its next connection.
TEST_P(CollectionCountTest, EveryTicketOnceAcrossHundredsAndLostAnswers) {
    const CasoColeta& c = GetParam();
    start({c.terminal});
    guardar(c.terminal, c.quantidade);
    interceptar({}, [&](int n) {
        if (!c.quedas.contains(n)) return;
        sim(c.terminal).dropConnection();
        derrubado = true;
    });
    ASSERT_TRUE(coletarTudo(c.terminal))
        << log.linhas().join('\n').toStdString() << "\nestado " << int(vexa(c.terminal).EstadoAtual)
        << " guardados " << sim(c.terminal).model().storedTickets().size() << " recebidos "
        << recebidos;
    umaVezCada(c.terminal, c.quantidade);
    EXPECT_EQ(linhasDoLog(QStringLiteral("já importado")), c.quedas.size());
    EXPECT_EQ(recebidos, c.quantidade + c.quedas.size());
}

INSTANTIATE_TEST_SUITE_P(BothVariants, CollectionCountTest,
                         ::testing::Values(CasoColeta{2, 105, {}}, CasoColeta{2, 199, {60, 150}},
                                           CasoColeta{2, 201, {100}}, CasoColeta{8, 101, {}},
                                           CasoColeta{8, 210, {99, 200}}));

// The time-driven window closes while the terminal is still sending: the ticket in flight
// then is answered when it arrives, so the next collection does not bring it again.
TEST_F(ExactlyOnceTest, TicketInFlightWhenTheWindowClosesIsAnsweredNotSentAgain) {
    start({8});
    guardar(8, 20);
    interceptar({}, [&](int n) {
        if (n == 5) manual.advanceSeconds(3.0);
    });
    // Polling again, and the last ticket's answer (sent once it is durable) has reached it.
    ASSERT_TRUE(runUntil([&] {
        return emEstado(8, ESTADO_POLLING) &&
               int(sim(8).model().storedTickets().size()) == 20 - recebidos;
    }));
    const int naPrimeira = recebidos;
    EXPECT_GE(naPrimeira, 6);  // at least one came after the window closed
    EXPECT_EQ(int(sim(8).model().storedTickets().size()), 20 - naPrimeira);

    // The rest comes at the next connection, none of the first ones again.
    sim(8).dropConnection();
    derrubado = true;
    ASSERT_TRUE(coletarTudo(8)) << log.linhas().join('\n').toStdString();
    umaVezCada(8, 20);
    EXPECT_EQ(recebidos, 20);
}

// The server stops between the journal's sync and the terminal's answer: the ticket sent
// again is recognised.
TEST_F(ExactlyOnceTest, TicketSentAgainAfterItWasJournalledIsRecognised) {
    start({2});
    pararEntreJournalEResposta(false);
    EXPECT_EQ(linhasDoLog(QStringLiteral("já importado")), 1);
}

// Also while its row is not in the database yet: the journal knows it.
TEST_F(ExactlyOnceTest, TicketSentAgainBeforeItsRowIsInTheDatabaseIsRecognised) {
    start({2});
    pararEntreJournalEResposta(true);
    EXPECT_EQ(linhasDoLog(QStringLiteral("já importado")), 1);
}

// A terminal whose deductive offline setting is on in its row but off in effect (not a
// deductive terminal): its exit ticket is an exit whether imported at once or after the
// database was away.
TEST_F(ExactlyOnceTest, DirectionIsTheSameImportedAtOnceOrLater) {
    sql(
        QStringLiteral("UPDATE TERMINAIS SET DEDUTIVO_OFF_LINE = 'S', ACESSO_DEDUTIVO = 'N' WHERE "
                       "CODTERMINAL = 2"));
    start({2});
    sim(2).model().storeOfflineTicket(11, QStringLiteral("1001"), quando(0));
    ASSERT_TRUE(coletarTudo(2));
    ASSERT_EQ(historico(), QStringList{"0000000000001001;S;L;2;2026-01-04 00:00"});
    drenarPendentes();

    // The database goes away: the connection closes and cannot be opened again.
    const QString ini = QDir(home.path()).filePath(QStringLiteral("Portix.ini"));
    const auto apontar = [&](const QString& caminho) {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Config_BD]\nStringConexao=" + caminho.toUtf8() + "\n");
    };
    apontar(QDir(home.path()).filePath(QStringLiteral("ausente.fdb")));
    dm->Desconectar();
    sim(2).model().storeOfflineTicket(11, QStringLiteral("1001"), quando(1));
    sim(2).dropConnection();
    derrubado = true;
    ASSERT_TRUE(coletarTudo(2));
    ASSERT_GT(dm->bilhetesNoDiario(), 0);

    apontar(db.path());
    manual.advanceSeconds(SqlOfflineTicketDatabase::kIntervaloReabrirMs / 1000.0);
    EXPECT_EQ(drenarPendentes(), 1);
    EXPECT_EQ(historico(), (QStringList{"0000000000001001;S;L;2;2026-01-04 00:00",
                                        "0000000000001001;S;L;2;2026-01-04 00:01"}));
}

// The database connection drops under the server in the middle of a collection: the
// ticket that met the broken connection is not a refusal; every ticket arrives once, in
// order.
TEST_F(ExactlyOnceTest, ConnectionDroppedUnderTheImportLosesNothing) {
    start({2});
    guardar(2, 30);
    interceptar(
        [&](int n) {
            if (n == 10 || n == 20) dm->database().close();
        },
        {});
    ASSERT_TRUE(coletarTudo(2)) << log.linhas().join('\n').toStdString();
    umaVezCada(2, 30);
}

// Rows of the offline import as another attachment sees them: only what is committed.
int linhasConfirmadas(QSqlDatabase outra) {
    QSqlQuery q(outra);
    q.exec(QStringLiteral("SELECT COUNT(*) FROM HISTORICO WHERE ORIGEM = 'C'"));
    if (q.next()) return q.value(0).toInt();
    return -1;
}

// Records of the journal on disk: what a restart would find.
int registrosNoDiario(const QString& caminho) {
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return int(f.readAll().count('\n'));
}

// Two terminals collect at once, and no terminal is answered for a ticket before its record
// is on disk in the journal; then every ticket is in the history once.
TEST_F(ExactlyOnceTest, TicketsOfSeveralTerminalsAreAnsweredOnlyOnceJournalled) {
    start({2, 3});
    guardar(2, 40);
    guardar(3, 40);
    int respondidosAntesDoCommit = 0;
    const auto respondidos = [&] {
        return 80 -
               int(sim(2).model().storedTickets().size() + sim(3).model().storedTickets().size());
    };
    ASSERT_TRUE(runUntil([&] {
        if (respondidos() > registrosNoDiario(dm->journal().path()) + linhasConfirmadas(db.open()))
            ++respondidosAntesDoCommit;
        return respondidos() == 80 && emEstado(2, ESTADO_POLLING) && emEstado(3, ESTADO_POLLING);
    })) << log.linhas().join('\n').toStdString();
    EXPECT_EQ(respondidosAntesDoCommit, 0);
    EXPECT_EQ(historico().size(), 80);
    EXPECT_EQ(linhasArquivoMensal().size(), 80);
}

// The database cuts the server's attachment in the middle of a collection (another
// attachment deletes it from MON$ATTACHMENTS), twice: the group that meets the dead
// connection is rolled back, the connection is reopened, and every ticket arrives once,
// in order.
TEST_F(ExactlyOnceTest, AttachmentCutByTheDatabaseMidCollectionLosesNothing) {
    start({2});
    guardar(2, 40);
    int cortes = 0;
    interceptar(
        [&](int n) {
            if (n != 12 && n != 27) return;
            QSqlQuery q(db.open());
            ASSERT_TRUE(
                q.exec(QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE "
                                      "MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
                                      "MON$SYSTEM_FLAG = 0")));
            cortes += q.numRowsAffected() > 0;
        },
        {});
    ASSERT_TRUE(coletarTudo(2)) << log.linhas().join('\n').toStdString();
    // The second cut finds the server's connections only if the journal's writer has
    // opened its own again by then (it does so at its next group): at least one cut.
    EXPECT_GE(cortes, 1);
    // The journal's writer reopens its own connection: every ticket is there once.
    umaVezCada(2, 40);
}

}  // namespace
}  // namespace zelvar::test
