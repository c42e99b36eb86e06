#include <QElapsedTimer>
#include <QSqlQuery>
#include <QThread>

#include "common/clock.h"
#include "data/access_rules.h"
#include "server_fixture.h"

namespace zelvar::test {
namespace {

HistoricoPassagem passage(int second) {
    HistoricoPassagem p;
    p.cracha = "0000000000001001";
    p.sentido = 'E';
    p.estado = 'L';
    p.horarioPassagem = QDateTime(QDate(2026, 3, 2), QTime(7, 30, second));
    p.numTerminal = 1;
    p.codPedestre = 1;
    p.origem = "2";
    p.canalLeitor = 1;
    p.liberadoMestre = "N";
    return p;
}

TEST_F(FirebirdServerTest, CreatedOnTheServerAndOpenedWithTheLoginOfItsSettings) {
    // The server refuses to create over the existing database.
    const auto again = zelvarDb({"create", location, "--demo"});
    EXPECT_NE(again.first, 0) << again.second.toStdString();

    QStringList lines;
    auto dm = makeModule(home.path(), &lines);
    QString error;
    ASSERT_TRUE(dm->Conectar(&error)) << error.toStdString();
    EXPECT_TRUE(dm->settings().location.remote);
    EXPECT_TRUE(dm->CarregaTerminais());
    EXPECT_GT(dm->cdsTerminais().rows().size(), 0);
    EXPECT_GT(dm->GravaHistoricoTop(passage(1)), 0);
    for (const QString& l : lines) EXPECT_FALSE(l.contains(fb.password())) << l.toStdString();

    // A wrong password is refused and said, without the password.
    QTemporaryDir other;
    writeHome(other.path());
    QFile own(QDir(other.path()).filePath("zelvar.ini"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("[Connection]\nUser=SYSDBA\nPassword=wrong-one\n");
    own.close();
    QStringList otherLines;
    auto refused = makeModule(other.path(), &otherLines);
    EXPECT_FALSE(refused->Conectar(&error));
    for (const QString& l : otherLines) EXPECT_FALSE(l.contains("wrong-one")) << l.toStdString();
}

// The Firebird process stops for a few seconds: decisions take the database-failure path,
// passages wait in the spool, the away and back are told once each, and every passage
// lands once, in order, when the server is back.
TEST_F(FirebirdServerTest, PassagesThroughAnOutageLandOnceInOrder) {
    ManualClock relogio;
    ScopedClock usar(relogio);
    QStringList lines;
    QList<std::pair<bool, QString>> estados;
    auto dm = makeModule(home.path(), &lines);
    dm->setDatabaseStateHook([&estados](bool disponivel, const QString& texto) {
        estados.append({disponivel, texto});
    });
    QString error;
    ASSERT_TRUE(dm->Conectar(&error)) << error.toStdString();
    ASSERT_GT(dm->GravaHistoricoTop(passage(1)), 0);

    QElapsedTimer away;
    away.start();
    fb.stop();
    LiberaAcessoEntrada in;
    in.cracha = "0000000000001001";
    in.sentido = "E";
    in.terminal = 1;
    in.horarioPassagem = QDateTime(QDate(2026, 3, 2), QTime(7, 30, 2));
    LiberaAcessoSaida out;
    EXPECT_EQ(dm->LiberaAcessoPedestre(in, out), kResultadoFalhaAcesso);
    for (int s = 2; s <= 4; ++s) EXPECT_EQ(dm->GravaHistoricoTop(passage(s)), 0);
    EXPECT_EQ(dm->passagensNoDiario(), 3);
    ASSERT_EQ(estados.size(), 1);
    EXPECT_FALSE(estados[0].first);
    EXPECT_TRUE(estados[0].second.startsWith("Banco de dados indisponível"));

    // The database stays away a few real seconds, as a restart of its service would.
    QThread::msleep(qMax<qint64>(0, 2000 - away.elapsed()));
    ASSERT_TRUE(fb.start()) << fb.error().toStdString();
    // The journal's writer reconnects on its own connection and writes the waiting rows.
    EXPECT_EQ(dm->EscreveSpool(), 3);
    EXPECT_EQ(dm->passagensNoDiario(), 0);
    // The module's own connection is reopened after the reconnect interval, by the next
    // passage written at once.
    relogio.advanceMs(TDMTop::kReconnectIntervalMs);
    EXPECT_GT(dm->GravaHistoricoTop(passage(5)), 0);
    ASSERT_EQ(estados.size(), 2);
    EXPECT_TRUE(estados[1].first);
    EXPECT_TRUE(lines.filter("Banco de dados disponível novamente").size() == 1);
    for (const QString& l : lines) EXPECT_FALSE(l.contains(fb.password())) << l.toStdString();

    QSqlQuery q(dm->database());
    ASSERT_TRUE(
        q.exec("SELECT EXTRACT(SECOND FROM DATAHORA) FROM HISTORICO "
               "WHERE CRACHA = '0000000000001001' ORDER BY ACESSO"));
    QList<int> seconds;
    while (q.next()) seconds.append(q.value(0).toInt());
    EXPECT_EQ(seconds, (QList<int>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace zelvar::test
