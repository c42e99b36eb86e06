// The main application's link on the real stack: command lines over loopback TCP, the
// notifications on the local datagram socket, the terminals simulated.

#include <gtest/gtest.h>

#include <QTcpServer>

#include "command_stack.h"
#include "control/main_app_channel.h"

namespace zelvar::test {
namespace {

using Direction = sim::TerminalModel::Direction;

TEST_F(CommandStack, StopReportsEveryTerminalOfflineAndStartBringsThemBack) {
    iniciarComPorta({2, 7});
    ASSERT_TRUE(notificado("1127;2;0"));
    ASSERT_TRUE(notificado("1127;7;0"));
    ouvinte.limpar();

    cliente.enviar("1");
    ASSERT_TRUE(notificado("1128;2;0"));
    ASSERT_TRUE(notificado("1128;7;0"));
    EXPECT_FALSE(driver->comunicando());
    // Every row of the terminal table is said offline, also those whose mark did not
    // change (terminal 1 never came online here): the main application may have missed
    // earlier news.
    ASSERT_TRUE(notificado("1128;10;0"));
    settle();
    EXPECT_EQ(ouvinte.mensagens().size(), 10) << ouvinte.mensagens().join(' ').toStdString();
    EXPECT_TRUE(ouvinte.mensagens().contains("1128;1;0"));
    ouvinte.limpar();

    // A second stop does nothing.
    cliente.enviar("1");
    settle();
    EXPECT_TRUE(ouvinte.mensagens().isEmpty());

    cliente.enviar("0");
    ASSERT_TRUE(eventsUntil([&] { return driver->loopAtivo(); }));
    // The terminal port was chosen afresh: the terminals are told where it is now.
    for (auto& t : sims) t->connectTo(QHostAddress::LocalHost, link.serverPort());
    ASSERT_TRUE(
        ate([&] { return emEstado(2, ESTADO_POLLING) && emEstado(7, ESTADO_POLLING); }, 10));
    EXPECT_TRUE(notificado("1127;2;0"));
    EXPECT_TRUE(notificado("1127;7;0"));

    // Command 10 reports the marks of every terminal in operation, never-marked ones
    // offline.
    ouvinte.limpar();
    cliente.enviar("10");
    ASSERT_TRUE(notificado("1128;10;0"));
    const QStringList m = ouvinte.mensagens();
    EXPECT_EQ(m.size(), 10);
    EXPECT_TRUE(m.contains("1127;2;0"));
    EXPECT_TRUE(m.contains("1127;7;0"));
    EXPECT_TRUE(m.contains("1128;1;0"));
}

TEST_F(CommandStack, SoftwareReleaseOpensTheSenseGivenAndThePassageIsReported) {
    iniciarComPorta({2});
    ouvinte.limpar();
    // The two-way turnstile released by the main application for an entry, then for an
    // exit: each opens its own sense and is recorded with it once the person passes.
    QStringList sentidos;
    for (const char* linha : {"7;2;E;1001;0;N", "7;2;S;1001;0;N"}) {
        cliente.enviar(linha);
        ASSERT_TRUE(esperaLiberacao(2)) << linha;
        sentidos << sim(2).model().releasedSense();
        passar(2);
        ASSERT_TRUE(esperaFim(2, int(sentidos.size()))) << linha;
    }
    EXPECT_NE(sentidos[0], sentidos[1]);
    EXPECT_NE(sentidos[0], "both");
    EXPECT_EQ(historicoOnline(), (QList<LinhaHistorico>{linha("1001", "E", "L", 0, 2),
                                                        linha("1001", "S", "L", 0, 2)}));
    // Each recorded access reaches the main application: 1129, its number, result 0.
    ASSERT_TRUE(eventsUntil([&] { return ouvinte.mensagens().filter("1129;").size() == 2; }));
    for (const QString& m : ouvinte.mensagens().filter("1129;"))
        EXPECT_TRUE(m.endsWith(";0")) << m.toStdString();
}

// The direction ordered is the one the database is asked about, on a terminal that leaves
// the direction to the read: anti-passback sees an entry as an entry.
TEST_F(CommandStack, SoftwareReleaseAsksTheDatabaseTheDirectionOrdered) {
    iniciarComPorta({2});
    const struct {
        const char* linha;
        bool liberado;
        Tela mostrado;
        LinhaHistorico gravado;
    } passos[] = {
        // A two-way turnstile says "ACESSO" whichever way it is released.
        {"7;2;E;1003;0;N", true, tela("CARLA", "ACESSO LIBERADO"), linha("1003", "E", "L", 0, 2)},
        {"7;2;E;1003;0;N", false, tela("ACESSO NEGADO", "DUPLA ENTRADA"),
         linha("1003", "E", "B", 3, 2)},
        {"7;2;S;1003;0;N", true, tela("CARLA", "ACESSO LIBERADO"), linha("1003", "S", "L", 0, 2)},
        {"7;2;S;1003;0;N", false, tela("ACESSO NEGADO", "DUPLA SAIDA"),
         linha("1003", "S", "B", 11, 2)},
    };
    int linhas = 0;
    for (const auto& p : passos) {
        SCOPED_TRACE(p.linha);
        telas.clear();
        cliente.enviar(p.linha);
        if (p.liberado) {
            ASSERT_TRUE(esperaLiberacao(2));
            EXPECT_NE(sim(2).model().releasedSense(), "both");
            passar(2);
        }
        ASSERT_TRUE(esperaFim(2, ++linhas));
        EXPECT_EQ(telas[2].value(0), p.mostrado);
        EXPECT_EQ(historicoOnline().last(), p.gravado);
    }
}

// An order of the main application that never became a decision (dropped during someone
// else's release) takes nothing of itself to the next person's read.
TEST_F(CommandStack, AnOrderDroppedDuringAReleaseDoesNotReleaseTheNextPerson) {
    iniciarComPorta({2});
    ler(2, "1001");
    ASSERT_TRUE(esperaLiberacao(2));
    // Release without checks, forced entry: it arrives while Ana's release is under way.
    cliente.enviar("7;2;E;1001;0;S");
    ASSERT_TRUE(eventsUntil([&] { return logou("1001"); }));
    settle();
    passar(2);
    ASSERT_TRUE(ate([&] { return emEstado(2, ESTADO_POLLING); }));
    const qsizetype antes = historicoOnline().size();
    telas.clear();
    // Elisa is inactive: the database refuses her, and nothing may overrule it.
    ler(2, "1005");
    ASSERT_TRUE(ate([&] { return sim(2).model().released() || historicoOnline().size() > antes; }));
    ASSERT_FALSE(sim(2).model().released()) << "released by what was left of the order";
    ASSERT_TRUE(esperaFim(2, int(antes) + 1));
    EXPECT_EQ(historicoOnline().last(), linha("1005", "E", "B", 45, 2));
    EXPECT_EQ(telas[2].value(0), tela("PEDESTRE", "INATIVO"));
}

TEST_F(CommandStack, EarlyReportReachesTheMainApplicationsPortBeforeThePassage) {
    sql("UPDATE CONFIGURACOESGERAIS SET EXIBE_MONITOR_ANTES_GIRO = 'S'");
    QTcpServer portix;
    ASSERT_TRUE(portix.listen(QHostAddress::LocalHost, 0));
    QByteArray recebido;
    QObject::connect(&portix, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = portix.nextPendingConnection())
            QObject::connect(s, &QTcpSocket::readyRead, s,
                             [&recebido, s] { recebido += s->readAll(); });
    });
    TcpMainAppChannel canal;
    canal.setDestino("127.0.0.1", portix.serverPort());
    iniciarComPorta({2});
    driver->setAccessServices({.mainApp = &canal});
    cliente.enviar("7;2;E;1001;0;N");
    ASSERT_TRUE(esperaLiberacao(2));
    ASSERT_TRUE(eventsUntil([&] { return recebido.endsWith('\r'); }));
    EXPECT_TRUE(recebido.startsWith("10;02;")) << recebido.toStdString();
    EXPECT_TRUE(recebido.contains(";0000000000001001;-;L;")) << recebido.toStdString();
    EXPECT_TRUE(recebido.endsWith(";00;1;0;\r")) << recebido.toStdString();
    passar(2);
    EXPECT_TRUE(esperaFim(2, 1));
}

TEST_F(CommandStack, ListResendAnswersForTerminalsWithAndWithoutList) {
    iniciarComPorta({2, 7});
    cliente.enviar("28;7");
    ASSERT_TRUE(status("Lista enviada para o equipamento 7"));
    // The configuration starts again from the offline configuration, list included.
    ASSERT_TRUE(ate([&] { return emEstado(7, ESTADO_POLLING); }, 10));
    EXPECT_TRUE(status("Envio de lista concluído para o equipamento 7"));

    cliente.enviar("28;2");
    ASSERT_TRUE(status("Erro ao enviar lista para o equipamento 2"));
    EXPECT_TRUE(cliente.recebeu("11;Terminal 2 não está com a lista habilitada."));

    // Terminal 5 is in the roster but not connected; 42 is not in operation.
    cliente.enviar("28;5");
    ASSERT_TRUE(status("Erro ao enviar lista para o equipamento 5"));
    EXPECT_TRUE(cliente.recebeu("11;Terminal 5 não está on-line."));
    cliente.enviar("28;42");
    ASSERT_TRUE(status("Erro ao enviar lista para o equipamento 42"));
    EXPECT_TRUE(cliente.recebeu("11;Terminal 42 não instanciado."));

    cliente.enviar("28;0");
    ASSERT_TRUE(status("Lista enviada para o equipamento 7"));
    EXPECT_TRUE(status("Erro ao enviar lista para o equipamento 2"));
}

// A barrier gate idles watching its sensors, not polling: it is connected all the same,
// so an order of the main application reaches it right after 1127 said it is online, and
// its idle step takes the list resend as polling does, back to its sensor watch.
TEST_F(CommandStack, ABarrierGateTakesTheListResendOfTheMainApplication) {
    sql(QStringLiteral("UPDATE TERMINAIS SET HAB_LISTA_OFF = 'S' WHERE CODTERMINAL = 6"));
    iniciarComPorta({6});
    ASSERT_TRUE(notificado("1127;6;0"));
    const auto listas = [&] {
        int n = 0;
        for (const sim::ReceivedCommand& c : sim(6).model().history())
            n += c.comando == CMD::CMD_ENVIAR_LISTA_VEXA_ACESSO ||
                 c.comando == CMD::CMD_ENVIAR_LISTA_ACESSO_VARIAVEL;
        return n;
    };
    const int antes = listas();
    ASSERT_GT(antes, 0) << "the configuration after the connection sent the list";

    cliente.enviar("28;6");
    ASSERT_TRUE(status("Lista enviada para o equipamento 6"))
        << cliente.linhas().join('\n').toStdString();
    EXPECT_FALSE(cliente.recebeu("11;Terminal 6 não está on-line."));
    ASSERT_TRUE(ate([&] { return listas() > antes; }, 10));
    EXPECT_TRUE(ate([&] { return emEstado(6, ESTADO_MONITORAR_EVENTO_SENSOR); }, 10));
    EXPECT_TRUE(status("Envio de lista concluído para o equipamento 6"));

    // A person at the gate is still let through after it: the gate opens by its relay.
    ler(6, "1001");
    EXPECT_TRUE(ate([&] {
        return std::any_of(sim(6).model().history().begin(), sim(6).model().history().end(),
                           [](const auto& c) { return c.comando == CMD::CMD_ACIONAR_RELE1; });
    }));
}

// A list resend ordered while a person is being let through waits for her passage: the
// rotation is recorded, then the list goes out.
TEST_F(CommandStack, ListResendDuringAReleaseWaitsForThePassage) {
    iniciarComPorta({7});
    ler(7, "1001");
    ASSERT_TRUE(esperaLiberacao(7));
    cliente.enviar("28;7");
    ASSERT_TRUE(status("Lista enviada para o equipamento 7"));
    settle();
    EXPECT_EQ(vexa(7).EstadoAtual, ESTADO_MONITORAR_GIRO_CATRACA);
    EXPECT_EQ(telaAtual(7), tela("ANA", "ACESSO LIBERADO"));
    passar(7);
    ASSERT_TRUE(ate([&] { return historicoOnline().size() == 1; }));
    EXPECT_EQ(historicoOnline(), QList<LinhaHistorico>{linha("1001", "S", "L", 0, 7)});
    ASSERT_TRUE(ate([&] { return status("Envio de lista concluído para o equipamento 7"); }, 10));
    ASSERT_TRUE(ate([&] { return emEstado(7, ESTADO_POLLING); }, 10));
}

TEST_F(CommandStack, CloseStopsCommunicationMarksTerminalsOfflineAndEnds) {
    iniciarComPorta({2, 7});
    ASSERT_TRUE(notificado("1127;7;0"));
    cliente.enviar("1126");
    ASSERT_TRUE(notificado("1128;2;0"));
    ASSERT_TRUE(notificado("1128;7;0"));
    EXPECT_FALSE(driver->comunicando());
    EXPECT_EQ(encerramentos, 1);
}

TEST_F(CommandStack, BadLinesGetAStatusOrALogLineAndTheServerGoesOn) {
    iniciarComPorta({2});
    struct Caso {
        const char* nome;
        QByteArray linha;
        const char* status;  // expected status text, or null when only a log line
    };
    const Caso casos[] = {
        {"empty", "", "Comando inválido: (vazio)"},
        {"not a number", "abc;1", "Comando inválido: abc;1"},
        {"binary", QByteArray("\x01\x02\xff", 3), "Comando inválido: ??ÿ"},
        {"unknown number", "99", "Comando desconhecido: 99"},
        {"9 without a badge", "9;9", "Comando inválido: 9;9"},
        {"9 with a word", "9;9;abc", "Comando inválido: 9;9;abc"},
        {"28 without terminal", "28", "Comando inválido: 28"},
        {"28 with a word", "28;x", "Comando inválido: 28;x"},
    };
    for (const Caso& c : casos) {
        cliente.enviar(c.linha);
        EXPECT_TRUE(status(QString::fromUtf8(c.status))) << c.nome;
    }
    // A line of a megabyte: dropped whole with one log line; the next line runs.
    cliente.socket().write(QByteArray(1 << 20, 'x'));
    cliente.enviar("y");
    ASSERT_TRUE(eventsUntil([&] { return logou("sem fim de linha descartada"); }));
    cliente.enviar("98");
    EXPECT_TRUE(status("Comando desconhecido: 98"));
    EXPECT_FALSE(cliente.recebeu("11;Comando inválido: y"));
    EXPECT_TRUE(cliente.conectado());
    EXPECT_EQ(driver->comunicando(), true);
}

// A main application that writes fast: ten thousand orders in two writes, the second
// starting in the middle of a line. Every one runs, in the order written, each with its
// own answer, and the terminals go on polling.
TEST_F(CommandStack, ABurstOfTenThousandLinesRunsEveryLineInOrder) {
    iniciarComPorta({2});
    constexpr int kLinhas = 10000;
    QByteArray rajada;
    QStringList esperadas;
    for (int i = 0; i < kLinhas; ++i) {
        // Terminals that are not in the roster: each order answers with its own number.
        const int n = 1000 + i;
        rajada += "28;" + QByteArray::number(n) + '\r';
        esperadas << QStringLiteral("11;Terminal %1 não instanciado.").arg(n)
                  << QStringLiteral("11;Erro ao enviar lista para o equipamento %1").arg(n);
    }
    const qsizetype corte = rajada.size() / 2 + 2;
    ASSERT_NE(rajada[corte - 1], '\r');
    cliente.socket().write(rajada.left(corte));
    ASSERT_TRUE(eventsUntil([&] { return cliente.socket().bytesToWrite() == 0; }));
    settle();
    cliente.socket().write(rajada.mid(corte));
    ASSERT_TRUE(eventsUntil([&] { return cliente.linhas().size() >= esperadas.size(); }, 60000));
    settle();
    EXPECT_EQ(cliente.linhas(), esperadas);
    EXPECT_TRUE(emEstado(2, ESTADO_POLLING));
    EXPECT_TRUE(cliente.conectado());
}

TEST_F(CommandStack, ReleaseWithMissingFieldsTakesTheDefaults) {
    iniciarComPorta({1});
    // "7" alone: terminal 1, entry, badge "0": the database refuses it and says so.
    cliente.enviar("7");
    ASSERT_TRUE(esperaFim(1, 1));
    const QList<LinhaHistorico> h = historicoOnline();
    ASSERT_EQ(h.size(), 1);
    EXPECT_EQ(h[0].cracha, "0000000000000000");
    EXPECT_EQ(h[0].estado, "B");
    EXPECT_EQ(h[0].terminal, 1);
}

}  // namespace
}  // namespace zelvar::test

namespace zelvar::test {
namespace {

class ListStack : public CommandStack {
  protected:
    // Every status text the server sent, in order.
    const QStringList& enviados() { return ConfigStack::status; }
};

// An offline list longer than the terminal holds (terminal 7, Vexa Acesso: 131072 bytes,
// 9 a person with 16-digit badges, so 14563 people): the terminal gets the head of it;
// the main application and the operator are told how many were left out, and never that
// the list was sent, neither at the configuration nor after command 28.
TEST_F(ListStack, ListThatDoesNotFitIsReportedAsSuchNotAsSent) {
    sql(QStringLiteral("UPDATE TERMINAIS SET DIGITOSCRACHA = 16 WHERE CODTERMINAL = 7"));
    sql(QStringLiteral(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 14600) DO BEGIN "
        "INSERT INTO PEDESTRES (CODIGO, NOME, CRACHA, MATRICULA) VALUES (100000 + :I, 'P', "
        "LPAD(CAST(200000 + :I AS VARCHAR(16)), 16, '0'), ''); "
        "INSERT INTO TERMINAIS_PEDESTRES (CODTERMINAL, CODPEDESTRE) VALUES (7, 100000 + :I); "
        "I = I + 1; END END"));
    QSqlQuery q(bancoDoTeste());
    ASSERT_TRUE(q.exec(QStringLiteral(
        "SELECT COUNT(DISTINCT P.CODIGO) FROM PEDESTRES P INNER JOIN TERMINAIS_PEDESTRES TP "
        "ON TP.CODPEDESTRE = P.CODIGO WHERE P.ATIVO = 'S' AND TP.CODTERMINAL = 7")));
    ASSERT_TRUE(q.next());
    const int total = q.value(0).toInt();
    const int cabem = 131072 / 9;
    ASSERT_GT(total, cabem);
    const QString naoCoube = QStringLiteral(
                                 "Lista do equipamento 7 não coube no terminal: %1 de %2 "
                                 "pessoas ficaram de fora.")
                                 .arg(total - cabem)
                                 .arg(total);

    // At the configuration after the connection.
    iniciarComPorta({7});
    EXPECT_TRUE(enviados().contains(naoCoube)) << enviados().join('\n').toStdString();
    EXPECT_FALSE(
        enviados().contains(QStringLiteral("Envio de lista concluído para o equipamento 7")))
        << enviados().join('\n').toStdString();
    EXPECT_TRUE(logou(naoCoube));

    // After command 28.
    ConfigStack::status.clear();
    cliente.enviar("28;7");
    ASSERT_TRUE(status(naoCoube)) << cliente.linhas().join('\n').toStdString();
    // The answer to the command, then the end of the download: both say it did not fit.
    ASSERT_TRUE(
        ate([&] { return emEstado(7, ESTADO_POLLING) && enviados().contains(naoCoube); }, 10))
        << enviados().join('\n').toStdString();
    settle();
    EXPECT_EQ(cliente.linhas().count(QStringLiteral("11;") + naoCoube), 2)
        << cliente.linhas().join('\n').toStdString();
    EXPECT_FALSE(cliente.recebeu(QStringLiteral("11;Lista enviada para o equipamento 7")));
    EXPECT_FALSE(
        cliente.recebeu(QStringLiteral("11;Envio de lista concluído para o equipamento 7")));
    // The terminal holds the head of the list, Ana (1001) among the first.
    EXPECT_EQ(sim(7).model().lastBlock(CMD::CMD_ENVIAR_LISTA_VEXA_ACESSO, 1).size(), 65536);
}

}  // namespace
}  // namespace zelvar::test
