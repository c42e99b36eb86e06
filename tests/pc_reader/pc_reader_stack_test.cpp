// The PC fingerprint reader on the real stack: the demo site in a real embedded database,
// the real server and simulated terminals over loopback, and libfprint's virtual reader
// fed with made-up fingers. Terminal 8 of the demo is paired with the reader.

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <future>

#include "../access_stack/access_stack.h"
#include "bio/fprint_layer.h"
#include "bio/synthetic_finger.h"
#include "bio/virtual_reader.h"
#include "common/log_categories.h"
#include "control/command_interpreter.h"
#include "control/command_server.h"
#include "data/pc_prints.h"
#include "enrolled_fingers.h"

namespace zelvar::test {
namespace {

constexpr int kTerminal = 8;

class PcReaderStack : public AccessStack {
  protected:
    void SetUp() override {
        AccessStack::SetUp();
        ASSERT_TRUE(pasta.isValid());
        socket = QDir(pasta.path()).filePath(QStringLiteral("leitor"));
        qputenv(kVirtualReaderVariable, socket.toLocal8Bit());
        // Ana (person 1) was enrolled on the PC before the server started.
        QSqlQuery q(bancoDoTeste());
        ASSERT_TRUE(
            q.prepare(QStringLiteral("INSERT INTO PC_DIGITAIS (CODPEDESTRE, FIR) VALUES (1, ?)")));
        q.addBindValue(fir(1));
        ASSERT_TRUE(q.exec());
    }
    void TearDown() override {
        // A failure shows the server's log with it.
        if (HasFailure())
            for (const QString& l : log.linhas()) std::fprintf(stderr, "LOG %s\n", qPrintable(l));
        if (driver) driver->setLeitorPc(nullptr);
        interprete.reset();
        leitor.reset();
        AccessStack::TearDown();
        qunsetenv(kVirtualReaderVariable);
    }

    // The server as it starts with a paired terminal: the reader started and loaded.
    void iniciarComLeitor(bool comLeitor = true) {
        if (!comLeitor) qunsetenv(kVirtualReaderVariable);
        iniciar({kTerminal});
        digitais = std::make_unique<PcPrintStore>([this] { return dm->database(); });
        leitor = std::make_unique<FprintLayer>(log.sink(lcMachine()));
        ASSERT_EQ(leitor->start(), comLeitor);
        CarregaDigitais(*leitor, *digitais, log.sink(lcMachine()));
        driver->setLeitorPc(leitor.get());
        interprete = std::make_unique<CommandInterpreter>(servidor, *driver, nullptr, nullptr,
                                                          log.sink(lcMachine()));
        interprete->setLeitorPc(leitor.get(), digitais.get());
    }

    // Lays the person's finger on the reader while terminal 8 waits for one (in its
    // window), the server's events running meanwhile.
    void pousar(int pessoa, int toque = 7) { pousar(syntheticFinger(pessoa, toque)); }
    void pousar(const FingerImage& imagem) {
        ASSERT_TRUE(ate([&] { return leitor->readyForFinger(kTerminal); }));
        pousarJa(imagem);
    }
    // Lays it at once, whatever the terminal does.
    void pousarJa(const FingerImage& imagem) {
        auto feito = std::async(std::launch::async,
                                [&] { return layOnVirtualReader(socket, imagem, 3000); });
        ASSERT_TRUE(eventsUntil(
            [&] { return feito.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        ASSERT_TRUE(feito.get());
    }

    bool recusouDigital() {
        return ate([&] { return telas[kTerminal].contains(tela("DIGITAL", "NAO CADASTRADA")); });
    }
    bool logContem(const QString& texto) {
        const QStringList l = log.linhas();
        return std::any_of(l.begin(), l.end(), [&](const QString& x) { return x.contains(texto); });
    }
    int digitaisNoBanco(int pessoa) {
        QSqlQuery q(bancoDoTeste());
        q.exec(
            QStringLiteral("SELECT COUNT(*) FROM PC_DIGITAIS WHERE CODPEDESTRE = %1").arg(pessoa));
        return q.next() ? q.value(0).toInt() : -1;
    }
    // The finger of `pessoa` releases the turnstile; the passage is recorded.
    void liberadaERegistrada(int pessoa, const char* cracha, const char* nome, int linhas) {
        pousar(pessoa);
        ASSERT_TRUE(esperaLiberacao(kTerminal));
        EXPECT_EQ(telaAtual(kTerminal), tela(nome, "ACESSO LIBERADO"));
        passar(kTerminal, sim::TerminalModel::Direction::Entry);
        ASSERT_TRUE(esperaFim(kTerminal, linhas));
        const LinhaHistorico h = historicoOnline().last();
        EXPECT_EQ(h.cracha, QString::fromLatin1(cracha).rightJustified(16, u'0'));
        EXPECT_EQ(h.estado, QStringLiteral("L"));
        EXPECT_EQ(h.terminal, kTerminal);
    }

    QTemporaryDir pasta;
    QString socket;
    std::unique_ptr<PcPrintStore> digitais;
    std::unique_ptr<FprintLayer> leitor;
    CommandServer servidor;
    std::unique_ptr<CommandInterpreter> interprete;
};

TEST_F(PcReaderStack, EnrolledFingerIsReleasedLikeABadgeAndRecorded) {
    iniciarComLeitor();
    EXPECT_TRUE(logContem(QStringLiteral("1 Digitais carregadas.")));
    liberadaERegistrada(1, "1001", "ANA", 1);
}

TEST_F(PcReaderStack, UnknownOrUnreadableFingerIsRefusedOrLogged) {
    iniciarComLeitor();
    pousar(7);
    ASSERT_TRUE(recusouDigital());
    EXPECT_TRUE(historicoOnline().isEmpty()) << "a refused finger is not a passage";
    ASSERT_TRUE(ate([&] { return emEstado(kTerminal, ESTADO_POLLING); }));

    // A blank reader surface: nothing to read, a log line, and the terminal polls on.
    telas.clear();
    pousar(FingerImage{256, 320, QByteArray(256 * 320, char(255))});
    ASSERT_TRUE(ate([&] { return logContem(QStringLiteral("digital não lida")); }));
    EXPECT_FALSE(telas[kTerminal].contains(tela("DIGITAL", "NAO CADASTRADA")));
    // Polling, or in its window for the next finger.
    EXPECT_TRUE(emEstado(kTerminal, ESTADO_POLLING) || emEstado(kTerminal, ESTADO_CAPTURA_TATU));
}

TEST_F(PcReaderStack, Commands8And16ChangeTheIndexAtRunTime) {
    iniciarComLeitor();
    interprete->InterpretaComando(QStringLiteral("8;%1;2").arg(fir(2)));
    EXPECT_EQ(leitor->indexSize(), 2);
    EXPECT_EQ(digitaisNoBanco(2), 1) << "kept for the next start";
    liberadaERegistrada(2, "1002", "BRUNO", 1);

    interprete->InterpretaComando(QStringLiteral("16;1"));
    EXPECT_EQ(leitor->indexSize(), 1);
    EXPECT_EQ(digitaisNoBanco(1), 0);
    ASSERT_TRUE(ate([&] { return emEstado(kTerminal, ESTADO_POLLING); }));
    pousar(1);
    ASSERT_TRUE(recusouDigital());

    // Bad input is logged and changes nothing.
    interprete->InterpretaComando(QStringLiteral("8;nao-e-uma-digital;3"));
    EXPECT_TRUE(logContem(QStringLiteral("Erro ao incluir digital: ")));
    interprete->InterpretaComando(QStringLiteral("16;77"));
    EXPECT_TRUE(logContem(QStringLiteral("Erro ao excluir digital: ")));
    EXPECT_EQ(leitor->indexSize(), 1);
}

TEST_F(PcReaderStack, EnrolmentOnTheMainApplicationPausesTheReader) {
    iniciarComLeitor();
    interprete->InterpretaComando(QStringLiteral("14"));
    ASSERT_TRUE(ate([&] { return emEstado(kTerminal, ESTADO_POLLING); }));
    pousarJa(syntheticFinger(1, 7));
    // However long the clock runs, the paused reader gives the terminal nothing: the
    // terminal does not even wait for a finger (state 31).
    const auto algo = [&] {
        return emEstado(kTerminal, ESTADO_CAPTURA_TATU) || !ocioso(kTerminal) ||
               sim(kTerminal).model().released();
    };
    EXPECT_FALSE(ate(algo, 3));

    interprete->InterpretaComando(QStringLiteral("15"));
    // The finger laid during the pause is gone: it does not come out as a release now
    // (the reader reads it at its first capture, and drops it).
    EXPECT_TRUE(ate([&] { return logContem(QStringLiteral("já estava no leitor")); }));
    EXPECT_FALSE(ate(
        [&] {
            return sim(kTerminal).model().released() ||
                   telas[kTerminal].contains(tela("DIGITAL", "NAO CADASTRADA"));
        },
        3));
    liberadaERegistrada(1, "1001", "ANA", 1);
}

// No reader on this PC: a log line, and the paired terminal polls and decides badges as
// any other, even with continuous capture on.
TEST_F(PcReaderStack, WithoutAReaderTheTerminalPollsOn) {
    sql(QStringLiteral("UPDATE CONFIGURACOESGERAIS SET CAPTURA_CONTINUA = 'S'"));
    iniciarComLeitor(false);
    EXPECT_TRUE(logContem(QStringLiteral("Nenhum Tatu USB conectado.")));
    EXPECT_FALSE(ate([&] { return !emEstado(kTerminal, ESTADO_POLLING); }, 2));
    ler(kTerminal, "1001");
    ASSERT_TRUE(esperaLiberacao(kTerminal));
}

}  // namespace
}  // namespace zelvar::test
