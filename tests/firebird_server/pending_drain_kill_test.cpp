// A real `zelvar` server writes ten thousand stored tickets that wait in its journal and is
// killed in the middle, three times, then started again until they are all in: every
// ticket is in HISTORICO once, in order. The database is on a private Firebird server so
// that the test can read it, and hold a row of it, while the server process has it open.
//
// - SIGKILL while the first group waits: the test's transaction holds the row of the
//   tickets' mark (terminal -1) the group must write with its rows; the group's statement
//   on it is seen waiting in MON$STATEMENTS. Nothing of the group may remain.
// - SIGKILL at whatever moment once a few groups are in: the journal still holds every
//   record; only the key stored with each group keeps them from being written again.
// - SIGKILL while a later group waits: the test takes the mark row between two groups and
//   the next one waits on it.
// While a group waits, /health answers and says how many tickets are still waiting; during
// the last run the count it says never rises and ends at zero.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QUuid>

#include <csignal>

#include "data/journal.h"
#include "data/journal_writer.h"
#include "server_fixture.h"
#include "support/event_loop.h"
#include "support/server_ports.h"
#include "support/server_process.h"

namespace zelvar::test {
namespace {

constexpr int kBilhetes = 10000;
constexpr int kGrupo = JournalWriter::kGroupSize;
constexpr int kBoundMs = ServerProcess::kBoundMs;

// Ticket `i` of terminal 2: Ana and Bruno in turn, a second apart.
HistoricoPassagem bilhete(int i) {
    HistoricoPassagem r;
    r.horarioPassagem = QDateTime(QDate(2026, 1, 4), QTime(6, 0)).addSecs(i);
    r.cracha = i % 2 ? QStringLiteral("0000000000001002") : QStringLiteral("0000000000001001");
    r.sentido = QLatin1Char('E');
    r.estado = QLatin1Char('L');
    r.numTerminal = 2;
    r.dedutivoOffLine = false;
    return r;
}

QString linhaEsperada(int i) {
    const HistoricoPassagem r = bilhete(i);
    return r.cracha + QLatin1Char(';') +
           r.horarioPassagem.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// /health's document while the server answers; empty when nothing answers.
QJsonObject saude(quint16 porta) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, porta);
    if (!s.waitForConnected(1000)) return {};
    s.write("GET /health HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray resposta;
    while (s.waitForReadyRead(2000)) resposta += s.readAll();
    const qsizetype corpo = resposta.indexOf("\r\n\r\n");
    if (corpo < 0) return {};
    return QJsonDocument::fromJson(resposta.mid(corpo + 4)).object();
}

class PendingDrainKillTest : public FirebirdServerTest {
  protected:
    void SetUp() override {
        ensureApp();
        FirebirdServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(setServerPorts(conexao(kLeitor), freeLoopbackPort(), freeLoopbackPort()));
        portaSaude = freeLoopbackPort();
        QFile proprio(QDir(home.path()).filePath("zelvar.ini"));
        ASSERT_TRUE(proprio.open(QIODevice::Append));
        proprio.write("[Health]\nPort=" + QByteArray::number(portaSaude) + "\n");
    }
    void TearDown() override {
        for (const char* nome : {kLeitor, kTrava}) {
            if (!QSqlDatabase::contains(nome)) continue;
            QSqlDatabase::database(nome, false).close();
            QSqlDatabase::removeDatabase(nome);
        }
    }

    QSqlDatabase conexao(const char* nome) { return namedConnection(QString::fromUtf8(nome)); }

    QString diario() const { return QDir(home.path()).filePath(QStringLiteral("journal.jsonl")); }

    // The collected tickets' rows as committed, in the order they were written.
    QStringList historico() {
        QStringList linhas;
        QSqlQuery q(conexao(kLeitor));
        EXPECT_TRUE(
            q.exec("SELECT CRACHA, DATAHORA FROM HISTORICO WHERE ORIGEM = 'C' "
                   "ORDER BY ACESSO"))
            << q.lastError().text().toStdString();
        while (q.next())
            linhas << q.value(0).toString().trimmed() + QLatin1Char(';') +
                          q.value(1).toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        return linhas;
    }
    int gravados() {
        QSqlQuery q(conexao(kLeitor));
        return q.exec("SELECT COUNT(*) FROM HISTORICO WHERE ORIGEM = 'C'") && q.next()
                   ? q.value(0).toInt()
                   : -1;
    }

    // Takes the row of the drain's mark in the test's own transaction (inserting it when
    // the database has none yet). False when a group holds it now: the caller tries again.
    bool segurarMarca() {
        QSqlDatabase t = conexao(kTrava);
        if (!t.transaction()) return false;
        QSqlQuery q(t);
        const QString marca = QString::number(JournalWriter::kTicketMark);
        if (q.exec("UPDATE BILHETES_COLETADOS SET BILHETE = BILHETE WHERE TERMINAL = " + marca) &&
            (q.numRowsAffected() > 0 ||
             q.exec("INSERT INTO BILHETES_COLETADOS (TERMINAL, BILHETE) VALUES (" + marca +
                    ", '00')")))
            return true;
        erroDaTrava = q.lastError().text();
        t.rollback();
        return false;
    }
    void soltarMarca() { conexao(kTrava).rollback(); }

    // Whether a statement of the server's on the mark row is waiting for the test's lock.
    bool grupoEsperaAMarca() {
        QSqlQuery q(conexao(kLeitor));
        return q.exec(
                   "SELECT COUNT(*) FROM MON$STATEMENTS s JOIN MON$ATTACHMENTS a ON "
                   "a.MON$ATTACHMENT_ID = s.MON$ATTACHMENT_ID WHERE s.MON$STATE = 1 AND "
                   "a.MON$REMOTE_PID = " +
                   QString::number(servidor.process().processId()) +
                   " AND s.MON$SQL_TEXT CONTAINING 'BILHETES_COLETADOS' AND "
                   "s.MON$SQL_TEXT CONTAINING 'UPDATE OR INSERT'") &&
               q.next() && q.value(0).toInt() > 0;
    }

    // The server runs until `feito` or it ends; false when the bound passed first.
    bool ate(const std::function<bool()>& feito) {
        QElapsedTimer t;
        t.start();
        while (!feito()) {
            if (t.elapsed() > kBoundMs) return false;
            servidor.process().waitForReadyRead(20);
            servidor.output();
        }
        return true;
    }
    bool rodando() { return servidor.process().state() != QProcess::NotRunning; }
    // Whether the server started last said it.
    bool disse(const QString& texto) { return servidor.output().indexOf(texto, desde) >= 0; }

    void iniciar() {
        desde = servidor.output().size();
        ASSERT_TRUE(servidor.start(home.path(), {"--headless", "--start"}));
    }

    // While the group waits on the test's lock: /health answers and says what waits.
    int pendentesNaSaude() {
        const QJsonObject o = saude(portaSaude);
        EXPECT_TRUE(o.contains(QStringLiteral("pendingTickets")))
            << servidor.output().toStdString();
        return o.value(QStringLiteral("pendingTickets")).toInt(-1);
    }

    static constexpr const char* kLeitor = "zelvar-test-drain-reader";
    static constexpr const char* kTrava = "zelvar-test-drain-lock";
    quint16 portaSaude = 0;
    QString erroDaTrava;
    qsizetype desde = 0;
    ServerProcess servidor;
};

TEST_F(PendingDrainKillTest, KilledMidDrainEveryTicketLandsOnceInOrder) {
    {
        // The journal as the server writes it: one batch, rising keys.
        QFile f(diario());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QString lote = QUuid::createUuid().toString(QUuid::WithoutBraces);
        for (int i = 0; i < kBilhetes; ++i) {
            JournalRecord r;
            r.lane = JournalLane::Ticket;
            r.key = SpoolKey{lote, i + 1};
            r.row = bilhete(i);
            r.terminal = 2;
            f.write(r.toLine());
        }
    }
    const QString inicio = QStringLiteral("%1 registro(s) de antes desta partida");

    // 1. SIGKILL while the first group waits for the mark the test holds.
    ASSERT_TRUE(segurarMarca()) << erroDaTrava.toStdString();
    iniciar();
    ASSERT_TRUE(ate([&] { return grupoEsperaAMarca() || !rodando(); }))
        << servidor.output().toStdString();
    ASSERT_TRUE(rodando()) << servidor.output().toStdString();
    EXPECT_TRUE(disse(inicio.arg(kBilhetes)));
    EXPECT_EQ(pendentesNaSaude(), kBilhetes);
    servidor.killHard();
    soltarMarca();
    EXPECT_EQ(gravados(), 0) << "rows of a group that never committed";

    // 2. SIGKILL once a few groups are in, whatever the writer is doing then.
    iniciar();
    ASSERT_TRUE(ate([&] { return gravados() >= 3 * kGrupo || !rodando(); }))
        << servidor.output().toStdString();
    servidor.killHard();
    const int depoisDoSegundo = gravados();
    EXPECT_GE(depoisDoSegundo, 3 * kGrupo);
    EXPECT_EQ(depoisDoSegundo % kGrupo, 0) << "a group written in part";

    // 3. SIGKILL while a later group waits: the head of the journal (groups already
    // written) is passed over, a group more commits, then the test takes the mark between
    // two groups.
    iniciar();
    ASSERT_TRUE(ate([&] { return gravados() > depoisDoSegundo || !rodando(); }))
        << servidor.output().toStdString();
    ASSERT_TRUE(ate([&] { return segurarMarca() || !rodando(); }));
    ASSERT_TRUE(ate([&] { return grupoEsperaAMarca() || !rodando(); }))
        << servidor.output().toStdString();
    ASSERT_TRUE(rodando()) << servidor.output().toStdString();
    const int esperando = pendentesNaSaude();
    EXPECT_GT(esperando, 0);
    EXPECT_LT(esperando, kBilhetes);
    servidor.killHard();
    soltarMarca();
    const int antesDoFim = gravados();
    EXPECT_GT(antesDoFim, depoisDoSegundo);
    EXPECT_LT(antesDoFim, kBilhetes);
    EXPECT_EQ(antesDoFim % kGrupo, 0) << "a group written in part";

    // 4. Started again, every ticket gets in; /health is read throughout.
    iniciar();
    QList<int> contagens;
    ASSERT_TRUE(ate([&] {
        const QJsonObject o = saude(portaSaude);
        if (o.contains(QStringLiteral("pendingTickets")))
            contagens << o.value(QStringLiteral("pendingTickets")).toInt();
        return (!contagens.isEmpty() && contagens.last() == 0) || !rodando();
    })) << servidor.output().toStdString();
    ASSERT_TRUE(rodando()) << servidor.output().toStdString();
    servidor.killHard();

    QStringList esperado;
    for (int i = 0; i < kBilhetes; ++i) esperado << linhaEsperada(i);
    const QStringList escritos = historico();
    EXPECT_EQ(escritos.size(), kBilhetes);
    // The first row out of place, if any: a ticket written twice or missing.
    qsizetype i = 0;
    while (i < escritos.size() && i < esperado.size() && escritos[i] == esperado[i]) ++i;
    EXPECT_EQ(i, esperado.size()) << "row " << i << ": " << escritos.value(i).toStdString()
                                  << ", expected " << esperado.value(i).toStdString();
    EXPECT_FALSE(QFile::exists(diario() + QStringLiteral(".rejeitados")));
    for (qsizetype i = 1; i < contagens.size(); ++i)
        EXPECT_LE(contagens[i], contagens[i - 1]) << "the waiting count rose: " << i;
}

}  // namespace
}  // namespace zelvar::test
