// The parts of the main application's link on their own: the fields of a software
// release, the bounds of the command port, the status channel and the notifications
// without a listener. Real loopback TCP; the release fields on the real stack.

#include <gtest/gtest.h>

#include <QTcpServer>

#include "command_stack.h"
#include "control/main_app_channel.h"
#include "control/peer_allow_list.h"

namespace zelvar::test {
namespace {

// The driver stepped by hand: a release stays queued where the command put it.
class ReleaseFields : public CommandStack {
  protected:
    void SetUp() override {
        CommandStack::SetUp();
        start({});
        semTabela = std::make_unique<CommandInterpreter>(servidor, *driver, nullptr, nullptr);
        interprete = semTabela.get();
    }
    void TearDown() override {
        interprete = nullptr;
        semTabela.reset();
        CommandStack::TearDown();
    }
    // An interpreter without the terminal table or a notifier.
    std::unique_ptr<CommandInterpreter> semTabela;
};

TEST_F(ReleaseFields, FieldsBecomeTheQueuedReadAndNothingOfTheTerminal) {
    struct Caso {
        const char* linha;
        int terminal;
        const char* cartao;
        int complemento;  // 0 is an exit to the decision, 1 an entry
        const char* forcado;
        bool semCritica;
        int refeicao;
    };
    // Terminal 3 operates both ways ("I"); terminal 1 entry only ("E").
    const Caso casos[] = {
        {"7;3;S;00012345;0;N", 3, "00012345", 0, "S", false, 0},
        {"7;3;X;123", 3, "123", 1, "E", false, 0},
        {"7;3;I;123", 3, "123", 1, "", false, 0},
        {"7;1;I;12-34;5;S", 1, "1234", 1, "", true, 5},
        {"7;3;E;abc", 3, "0", 1, "E", false, 0},
        {"7;3;D;77", 3, "77", 1, "D", false, 0},
    };
    for (const Caso& c : casos) {
        TVexa& v = vexa(c.terminal);
        v.ListaDeBilhetesOnLine.clear();
        // A release being carried out on the terminal: the order must not touch it.
        v.DadosAcesso.Sentido = QStringLiteral("S");
        v.DadosAcesso.SentidoF9F10.clear();
        v.DadosAcesso.SolicitacaoSoftware = false;
        interprete->InterpretaComando(QString::fromLatin1(c.linha));
        ASSERT_EQ(v.ListaDeBilhetesOnLine.count(), 1) << c.linha;
        const TBilhete& b = *v.ListaDeBilhetesOnLine.getBilhete(0);
        EXPECT_EQ(b.Cartao, c.cartao) << c.linha;
        EXPECT_EQ(b.Origem, Origem_VIA_LEITOR1) << c.linha;
        EXPECT_EQ(b.Complemento, c.complemento) << c.linha;
        ASSERT_TRUE(b.manualRelease) << c.linha;
        EXPECT_EQ(b.manualRelease->SentidoF9F10, c.forcado) << c.linha;
        EXPECT_EQ(b.manualRelease->LiberarSemCritica, c.semCritica) << c.linha;
        EXPECT_EQ(b.manualRelease->CodRefeicao, c.refeicao) << c.linha;
        EXPECT_EQ(v.DadosAcesso.Sentido, "S") << c.linha;
        EXPECT_TRUE(v.DadosAcesso.SentidoF9F10.isEmpty()) << c.linha;
        EXPECT_FALSE(v.DadosAcesso.SolicitacaoSoftware) << c.linha;
    }
}

// A terminal holds one waiting release: the second is neither queued behind the first nor put in
// its place, so "111" stays.
TEST_F(ReleaseFields, ReleaseOnABusyOrUnknownTerminalIsDroppedWithALogLine) {
    interprete->InterpretaComando("7;3;E;111");
    interprete->InterpretaComando("7;3;E;222");
    ASSERT_EQ(vexa(3).ListaDeBilhetesOnLine.count(), 1);
    EXPECT_EQ(vexa(3).ListaDeBilhetesOnLine.getBilhete(0)->Cartao, "111");
    EXPECT_TRUE(logou("há uma leitura aguardando"));
    interprete->InterpretaComando("7;42;E;111");
    EXPECT_TRUE(logou("terminal 42, que não está em comunicação"));
    // Nor while communication is stopped: nobody would take it.
    driver->PararPooling();
    // Terminal 2 has had no release yet, so its empty queue shows that this one was not taken.
    interprete->InterpretaComando("7;2;E;111");
    EXPECT_TRUE(logou("terminal 2, que não está em comunicação"));
    EXPECT_EQ(vexa(2).ListaDeBilhetesOnLine.count(), 0);
}

// The command port alone.
struct Porta : ::testing::Test {
    void SetUp() override { ensureApp(); }
    // The list is set before opening because it decides the listening address: loopback alone, or
    // all interfaces once other peers may connect. Port 0 lets the system choose, and porta()
    // tells the number. A failed ASSERT here leaves this function but not the test that called it.
    void abrir(const PeerAllowList& lista, int maxClientes = CommandServer::kMaxClientesPadrao) {
        servidor.setLog([this](const QString& l) { logs << l; });
        servidor.setAllowList(lista);
        servidor.setMaxClientes(maxClientes);
        ASSERT_TRUE(servidor.abrir(0));
    }
    // A refused client does get its TCP connection; the refusal shows as a status line followed by
    // the close, so both are awaited.
    bool recusado(CommandClient& c, const char* motivo) {
        const QString linha = QStringLiteral("11;Conexão recusada: %1.").arg(motivo);
        return waitFor([&] { return c.recebeu(linha) && !c.conectado(); });
    }
    CommandServer servidor;
    QStringList logs;
};

TEST_F(Porta, PeerOutsideTheAllowListIsRefusedAndLoggedOnce) {
    // Loopback not allowed here, so a loopback client stands for a stranger.
    PeerAllowList lista(false);
    // From a block reserved for documentation, so no test machine should have it.
    lista.add(QHostAddress("192.0.2.7"));
    abrir(lista);
    EXPECT_EQ(servidor.enderecoEscuta(), QHostAddress(QHostAddress::Any));
    int linhas = 0;
    QObject::connect(&servidor, &CommandServer::comandoRecebido, [&] { ++linhas; });
    for (int i = 0; i < 2; ++i) {
        CommandClient c;
        ASSERT_TRUE(c.conectar(servidor.porta()));
        // 1126 would end the application if it were run; the count of 0 below shows that a refused
        // client's line is not handed on.
        c.enviar("1126");
        EXPECT_TRUE(recusado(c, "endereço não autorizado"));
    }
    EXPECT_EQ(linhas, 0);
    // Two refusals from one address give one log line, so a peer that keeps trying does not fill
    // the log.
    EXPECT_EQ(logs.filter("recusada").size(), 1);
}

TEST_F(Porta, AllowListTable) {
    // Adding an address keeps loopback allowed. The "::ffff:" forms are IPv4 addresses mapped into
    // IPv6, as a dual-stack socket reports an IPv4 peer, and must match their plain form. A null
    // address is refused.
    PeerAllowList lista;
    lista.add(QHostAddress("192.0.2.7"));
    EXPECT_TRUE(lista.allows(QHostAddress("127.0.0.1")));
    EXPECT_TRUE(lista.allows(QHostAddress("127.8.0.1")));
    EXPECT_TRUE(lista.allows(QHostAddress("::1")));
    EXPECT_TRUE(lista.allows(QHostAddress("::ffff:127.0.0.1")));
    EXPECT_TRUE(lista.allows(QHostAddress("192.0.2.7")));
    EXPECT_TRUE(lista.allows(QHostAddress("::ffff:192.0.2.7")));
    EXPECT_FALSE(lista.allows(QHostAddress("192.0.2.8")));
    EXPECT_FALSE(lista.allows(QHostAddress()));
    EXPECT_FALSE(lista.loopbackOnly());
    EXPECT_TRUE(PeerAllowList().loopbackOnly());
}

TEST_F(Porta, LoopbackOnlyListListensOnLoopbackAndCapsClients) {
    abrir(PeerAllowList(), 2);
    EXPECT_EQ(servidor.enderecoEscuta(), QHostAddress(QHostAddress::LocalHost));
    CommandClient a, b, c, d;
    ASSERT_TRUE(a.conectar(servidor.porta()));
    ASSERT_TRUE(b.conectar(servidor.porta()));
    // conectar() returns when the client side is connected, which may be before the server has
    // counted it.
    ASSERT_TRUE(waitFor([&] { return servidor.clientes() == 2; }));
    ASSERT_TRUE(c.conectar(servidor.porta()));
    EXPECT_TRUE(recusado(c, "limite de clientes"));
    ASSERT_TRUE(d.conectar(servidor.porta()));
    EXPECT_TRUE(recusado(d, "limite de clientes"));
    EXPECT_EQ(logs.filter("limite de 2 clientes").size(), 1);
    // The clients served still get every status.
    servidor.SendStatus("ok");
    EXPECT_TRUE(waitFor([&] { return a.recebeu("11;ok") && b.recebeu("11;ok"); }));
    // Once one goes, a new one is served.
    a.socket().disconnectFromHost();
    // The place is free once the server has seen the disconnect; connecting earlier could end in a
    // refusal.
    ASSERT_TRUE(waitFor([&] { return servidor.clientes() == 1; }));
    CommandClient e;
    ASSERT_TRUE(e.conectar(servidor.porta()));
    EXPECT_TRUE(waitFor([&] { return servidor.clientes() == 2; }));
}

// However the client's writes cut the stream, every complete line runs once, in order; a
// line cut by a write is joined; an overlong line goes alone.
TEST_F(Porta, EveryCompleteLineRunsInOrderWhateverTheWritesCut) {
    const QByteArray longa(CommandServer::kTamanhoMaximoLinha + 10, 'x');
    struct Caso {
        const char* nome;
        QList<QByteArray> escritas;  // each written and delivered before the next
        QStringList linhas;
        bool avisoLongo = false;
    };
    const Caso casos[] = {
        {"two lines in one write", {"0\r1\r"}, {"0", "1"}},
        {"a line cut between writes", {"28;", "7\r"}, {"28;7"}},
        {"an end and a start in one write", {"10\r28", ";1\r15\r"}, {"10", "28;1", "15"}},
        {"a carriage return alone", {"14", "\r"}, {"14"}},
        {"empty lines count", {"\r\r"}, {"", ""}},
        {"an overlong line among others", {"a\r" + longa + "\rb\r"}, {"a", "b"}, true},
        {"an overlong start across writes", {longa, "yyy\rc\r"}, {"c"}, true},
    };
    abrir(PeerAllowList());
    for (const Caso& caso : casos) {
        QStringList recebidas;
        const QMetaObject::Connection conexao = QObject::connect(
            &servidor, &CommandServer::comandoRecebido, [&](const QString& l) { recebidas << l; });
        logs.clear();
        CommandClient c;
        ASSERT_TRUE(c.conectar(servidor.porta())) << caso.nome;
        for (const QByteArray& e : caso.escritas) {
            c.socket().write(e);
            ASSERT_TRUE(waitFor([&] { return c.socket().bytesToWrite() == 0; })) << caso.nome;
            settle();
        }
        // A marker line: once it runs, everything written before it has been read.
        c.enviar("99");
        ASSERT_TRUE(waitFor([&] { return recebidas.contains("99"); })) << caso.nome;
        recebidas.removeLast();
        EXPECT_EQ(recebidas, caso.linhas) << caso.nome;
        EXPECT_EQ(logs.filter("descartada").size(), caso.avisoLongo ? 1 : 0) << caso.nome;
        QObject::disconnect(conexao);
    }
}

// The start left waiting is joined with what comes next, not run early.
TEST_F(Porta, ALineWithoutItsEndRunsOnlyWhenTheEndComes) {
    abrir(PeerAllowList());
    QStringList recebidas;
    QObject::connect(&servidor, &CommandServer::comandoRecebido,
                     [&](const QString& l) { recebidas << l; });
    CommandClient c;
    ASSERT_TRUE(c.conectar(servidor.porta()));
    c.socket().write("7;3;S;0001");
    ASSERT_TRUE(waitFor([&] { return c.socket().bytesToWrite() == 0; }));
    settle();
    EXPECT_TRUE(recebidas.isEmpty());
    c.enviar("2345;0;N");
    ASSERT_TRUE(waitFor([&] { return !recebidas.isEmpty(); }));
    EXPECT_EQ(recebidas, QStringList{"7;3;S;00012345;0;N"});
}

// A burst larger than one turn's share runs whole, also when the client closes right
// after writing it; a command that closes the port ends the burst without a crash.
TEST_F(Porta, ABurstRunsWholeEvenWhenTheClientClosesAndStopsWhereThePortCloses) {
    abrir(PeerAllowList());
    QStringList recebidas;
    QObject::connect(&servidor, &CommandServer::comandoRecebido, [&](const QString& l) {
        recebidas << l;
        if (l == QString("1126")) servidor.fechar();
    });
    const int kLinhas = CommandServer::kLinhasPorVez * 5 + 3;
    QByteArray rajada;
    QStringList esperadas;
    for (int i = 0; i < kLinhas; ++i) {
        rajada += "28;" + QByteArray::number(i) + '\r';
        esperadas << QStringLiteral("28;%1").arg(i);
    }
    {
        CommandClient c;
        ASSERT_TRUE(c.conectar(servidor.porta()));
        c.socket().write(rajada);
        ASSERT_TRUE(waitFor([&] { return c.socket().bytesToWrite() == 0; }));
        c.socket().disconnectFromHost();
    }
    ASSERT_TRUE(waitFor([&] { return recebidas.size() == kLinhas && servidor.clientes() == 0; }));
    EXPECT_EQ(recebidas, esperadas);

    recebidas.clear();
    CommandClient d;
    ASSERT_TRUE(d.conectar(servidor.porta()));
    d.socket().write("1\r1126\r2\r3\r");
    ASSERT_TRUE(waitFor([&] { return !servidor.ativo(); }));
    settle();
    EXPECT_EQ(recebidas, (QStringList{"1", "1126"}));
}

// The status channel: a listener standing for the main application's port.
struct Canal : ::testing::Test {
    // The port must be listening before the channel gets its destination, since the system picks
    // the number. Bytes from all connections land in one buffer, and conexoes tells how many there
    // were.
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(portix.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&portix, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = portix.nextPendingConnection()) {
                ++conexoes;
                QObject::connect(s, &QTcpSocket::readyRead, s,
                                 [this, s] { recebido += s->readAll(); });
            }
        });
        canal.setDestino("127.0.0.1", portix.serverPort());
    }
    QTcpServer portix;
    TcpMainAppChannel canal{[this](const QString& l) { logs << l; }};
    QByteArray recebido;
    int conexoes = 0;
    QStringList logs;
};

TEST_F(Canal, EachLineGoesOnAConnectionOfItsOwn) {
    canal.ComandoPortix("10;02;A;0000000000001001;-;L;01/01/2026 10:00;00;1;0;");
    canal.ComandoPortix("segunda");
    // entregues counts on the sending side, so the arrival of both line ends is awaited
    // separately.
    ASSERT_TRUE(waitFor([&] { return canal.entregues() == 2; }));
    ASSERT_TRUE(waitFor([&] { return recebido.count('\r') == 2; }));
    EXPECT_EQ(recebido, "10;02;A;0000000000001001;-;L;01/01/2026 10:00;00;1;0;\rsegunda\r");
    EXPECT_EQ(conexoes, 2);
    EXPECT_EQ(canal.pendentes(), 0);
}

TEST_F(Canal, AbsentMainApplicationLosesLinesWithoutWaitingOrGrowing) {
    const quint16 porta = portix.serverPort();
    portix.close();
    canal.setDestino("127.0.0.1", porta);
    // The event loop does not run between these calls, so the surplus has to be dropped on the
    // spot instead of piling up.
    for (int i = 0; i < TcpMainAppChannel::kMaxFila * 2; ++i)
        canal.ComandoPortix(QString::number(i));
    EXPECT_LE(canal.pendentes(), TcpMainAppChannel::kMaxFila + 1);
    ASSERT_TRUE(waitFor([&] { return canal.pendentes() == 0; }));
    // Lines pushed out by the full queue and lines that found nobody both count as lost, which
    // makes the total exact.
    EXPECT_EQ(canal.perdidas(), quint64(TcpMainAppChannel::kMaxFila * 2));
    EXPECT_EQ(logs.filter("não atende").size(), 1);
    EXPECT_EQ(logs.filter("fila de").size(), 1);
    // It answers again: the next line is delivered.
    ASSERT_TRUE(portix.listen(QHostAddress::LocalHost, porta));
    canal.ComandoPortix("de volta");
    ASSERT_TRUE(waitFor([&] { return canal.entregues() == 1; }));
}

TEST(Notificacoes, NobodyListeningDropsWithoutALogLine) {
    QTemporaryDir pasta;
    QStringList logs;
    DatagramNotifier n(pasta.path(), [&](const QString& l) { logs << l; });
    // With no socket bound at the path, each post is dropped and counted. An absent main
    // application is a normal state here, so the log stays empty.
    for (int i = 0; i < 1000; ++i) n.post(kMsgTerminalOnline, i, 0);
    EXPECT_EQ(n.descartadas(), 1000u);
    EXPECT_EQ(n.enviadas(), 0u);
    EXPECT_TRUE(logs.isEmpty());
}

TEST(Notificacoes, SlowListenerLosesTheSurplusWithOneLogLine) {
    QTemporaryDir pasta;
    NotificationListener ouvinte(pasta.path());
    ASSERT_TRUE(ouvinte.ok());
    QStringList logs;
    DatagramNotifier n(pasta.path(), [&](const QString& l) { logs << l; });
    // Far more than a socket queue holds, none read meanwhile: nothing blocks.
    constexpr int kTotal = 100000;
    for (int i = 0; i < kTotal; ++i) n.post(kMsgAccessRecorded, i, 0);
    EXPECT_GT(n.enviadas(), 0u);
    EXPECT_GT(n.descartadas(), 0u);
    // Each post ends in exactly one of the two counters.
    EXPECT_EQ(n.enviadas() + n.descartadas(), quint64(kTotal));
    EXPECT_EQ(logs.size(), 1);
    // When the queue is full the newest messages are lost, not the oldest: the very first post,
    // with i = 0, is still at the front.
    EXPECT_EQ(ouvinte.mensagens().first(), "1129;0;0");
}

}  // namespace
}  // namespace zelvar::test
