// The fingerprint-module identification and its answer cycle over the fake link: the test
// plays the terminal, acknowledging each request and answering each answer request from a
// script.

#include <gtest/gtest.h>

#include <deque>

#include "../machine/machine_harness.h"
#include "machine/state_door.h"
#include "machine/steps_bio_cycle.h"
#include "machine/steps_bio_identification.h"
#include "protocol/constantes.h"
#include "support/retry_count.h"

namespace zelvar {
namespace {

using test::FakeMachine;
using Call = FakeVexaInterface::Call;

constexpr int kBio = 9;

// Registers the steps from connection to module identification. The path tests stop on reaching
// ESTADO_ENVIAR_CFG_OFFLINE, before that state's step is run.
StepTable passosBio() {
    StepTable t;
    registerConnectionSteps(t);
    registerFirmwareSteps(t);
    registerBioIdentificationSteps(t);
    registerBioCycleSteps(t);
    return t;
}

// Writes `inicio` at the front of a zero-filled array, so bytes({1, 3, 7}, 17) is 1, 3, 7 and
// fourteen zeros. `inicio` must not be longer than `tamanho`. Values above 127, such as 0xD8, keep
// their bit pattern although char may be signed.
QByteArray bytes(std::initializer_list<int> inicio, int tamanho) {
    QByteArray b(tamanho, '\0');
    int i = 0;
    for (int x : inicio) b[i++] = char(x);
    return b;
}

// The major version sits at index 3 and decides whether the classic or the 6xx states follow.
QByteArray firmware(int major) {
    return bytes({14, 0, 0, major, 2, 1, 1, 1, 1, 0, 1}, 16);
}

// One biometric terminal whose firmware reply has just arrived.
struct BioMachine {
    // Puts the reply straight into BufferRecebido and selects the state that reads it, so no
    // connection or firmware request has to be played. Nothing is processed yet: the caller's
    // first pass reads the reply, and a test may replace both buffer and state before that.
    explicit BioMachine(int major)
        : m({test::linhaTerminal(kBio, QStringLiteral("Orbita Bio"))}, passosBio()) {
        m.start();
        v().BufferRecebido = firmware(major);
        changeState(v(), ESTADO_RECEBER_VERSAO_FIRMWARE);
    }
    TVexa& v() { return m.vexa(kBio); }

    // Passes until the terminal reaches `fim` (bounded), answering as a terminal would.
    // Returns the states each pass ran in, repeats folded.
    QList<int> rodarAte(quint8 fim, int limite = 200) {
        QList<int> estados;
        // The limit keeps a terminal that is stuck from hanging the test: the loop ends, the last
        // state is not `fim`, and the caller's comparison of the path fails.
        for (int i = 0; i < limite && v().EstadoAtual != fim; ++i) {
            // Noted before the pass, because the pass may change the state. Several passes spent
            // waiting in one state give one entry.
            if (estados.isEmpty() || estados.last() != v().EstadoAtual) estados << v().EstadoAtual;
            const int antes = int(m.link.calls().size());
            m.driver->runOnePass();
            // Without a new call there is nothing to answer. Going on would take the previous call
            // from the log and answer it a second time.
            if (m.link.calls().size() == antes) continue;
            const auto& c = m.link.calls().last();
            // A refused call did not reach the terminal, so it gets neither an acknowledgement nor
            // a scripted answer.
            if (!c.accepted) continue;
            // A sent request is only acknowledged; its content comes later, when the machine asks
            // for it with ReceiveData and takes the next entry of the script. With the script used
            // up, that request stays unanswered.
            if (c.call == Call::SendData) {
                m.link.raiseAck(kBio, c.comando);
            } else if (c.call == Call::ReceiveData && !respostas.empty()) {
                m.link.raiseData(kBio, c.comando, respostas.front());
                respostas.pop_front();
            }
        }
        // The loop leaves before noting `fim`, so it is added here.
        estados << v().EstadoAtual;
        return estados;
    }
    // Counts this terminal's calls of one kind and command. It does not look at `accepted`, so
    // refused attempts would count too.
    int chamadas(Call call, quint8 comando) const {
        int n = 0;
        for (const auto& r : m.link.callsFor(kBio))
            if (r.call == call && r.comando == comando) ++n;
        return n;
    }

    FakeMachine m;
    // Answers still to be given, next one at the front. They must be queued before rodarAte runs.
    std::deque<QByteArray> respostas;
};

// One full identification, from the firmware reply to the configuration. `resultados` holds two
// answers in the order they are asked for: version, then model.
struct Caminho {
    const char* nome;
    int major;
    int processando;  // "still processing" answers before each result
    QList<QByteArray> resultados;
    QList<int> estados;  // with the processing rounds left out
    const char* versao;
    const char* modelo;
    bool light;
};

class BioPathTest : public ::testing::TestWithParam<Caminho> {};

TEST_P(BioPathTest, IdentifiesTheModuleAndGoesOnToTheConfiguration) {
    const Caminho& c = GetParam();
    BioMachine b(c.major);
    // Major 5 is the last classic version. The two variants differ in command codes, in states and
    // in answer length, 17 bytes against 18.
    const bool classico = c.major <= 5;
    // "Still processing" is a zero in byte 0 for the classic module but in byte 1 for the 6xx one.
    // Byte 0 is set to 1 in the 6xx answer, so code that tested the wrong byte would take it for a
    // result.
    const QByteArray processando = bytes({classico ? 0 : 1, 0}, classico ? 17 : 18);
    for (const QByteArray& r : c.resultados) {
        // Each result is preceded by its own processing answers: with 2 of them the script runs
        // wait, wait, version, wait, wait, model.
        for (int i = 0; i < c.processando; ++i) b.respostas.push_back(processando);
        b.respostas.push_back(r);
    }
    QList<int> estados = b.rodarAte(ESTADO_ENVIAR_CFG_OFFLINE);
    // The processing rounds show as repeats of ask/read; fold them to compare the path.
    QList<int> caminho;
    for (int e : estados) {
        // The waits between request and answer are dropped first, so that ask and read become
        // neighbours for the folding below.
        if (e == ESTADO_ESPERA) continue;
        const int n = int(caminho.size());
        // With ask, read already in the list, another ask means the read found no result. The read
        // is removed and the new ask skipped, leaving one ask; the next read is then added again.
        // The asks for version and model are not merged, because the handler states stand between
        // them.
        if (n >= 2 && caminho[n - 2] == e && caminho[n - 1] != e &&
            (e == ESTADO_SOLICITAR_RESPOSTA_BIO || e == ESTADO_SOLICITAR_RESPOSTA_BIO6xx)) {
            caminho.removeLast();
            continue;
        }
        caminho << e;
    }
    EXPECT_EQ(caminho, c.estados);
    EXPECT_EQ(b.v().VersaoVexa.VersaoPlacaMDB, QString::fromLatin1(c.versao));
    EXPECT_EQ(b.v().VersaoVexa.ModeloPlacaMdb, QString::fromLatin1(c.modelo));
    EXPECT_EQ(b.v().PlacaLight, c.light);
    // The data module must hold the same description as the terminal. As it has to include the
    // model, a description saved after the version answer alone would not pass.
    EXPECT_EQ(b.m.dm.versoes.value(kBio), b.v().VersaoVexa.getVersaoDescricao());
    EXPECT_TRUE(b.m.dm.versoes.value(kBio).contains(QString::fromLatin1(c.modelo)));
    // Every request got one answer request per processing round plus its result.
    const quint8 pedido =
        classico ? CMD::CMD_RECEBER_REQUISICAO_BIO : CMD::CMD_RECEBER_REQUISICAO_BIO6xx;
    // With 3 processing rounds that is 2 * (3 + 1) = 8 answer requests, while the version and
    // model requests themselves are sent once each.
    EXPECT_EQ(b.chamadas(Call::ReceiveData, pedido), 2 * (c.processando + 1));
    EXPECT_EQ(b.chamadas(Call::SendData, classico ? CMD::CMD_ENVIAR_REQUISICAO_BIO
                                                  : CMD::CMD_ENVIAR_REQUISICAO_BIO6xx),
              2);
    if (!classico) {
        EXPECT_FALSE(caminho.contains(ESTADO_SOLICITAR_VERSAO_BIO));
    }
}

// The ask and read pair appears twice because version and model share one answer cycle;
// EstadoProximoBio tells the cycle which handler to go to when the result is there.
const QList<int> kClassico{ESTADO_RECEBER_VERSAO_FIRMWARE, ESTADO_SOLICITAR_VERSAO_BIO,
                           ESTADO_SOLICITAR_RESPOSTA_BIO,  ESTADO_RECEBER_RESPOSTA_BIO,
                           ESTADO_RECEBER_VERSAO_BIO,      ESTADO_SOLICITAR_MODELO_BIO,
                           ESTADO_SOLICITAR_RESPOSTA_BIO,  ESTADO_RECEBER_RESPOSTA_BIO,
                           ESTADO_RECEBER_MODELO_BIO,      ESTADO_ENVIAR_CFG_OFFLINE};
const QList<int> k6xx{ESTADO_RECEBER_VERSAO_FIRMWARE,   ESTADO_SOLICITAR_VERSAO_BIO6xx,
                      ESTADO_SOLICITAR_RESPOSTA_BIO6xx, ESTADO_RECEBER_RESPOSTA_BIO6xx,
                      ESTADO_RECEBER_VERSAO_BIO6xx,     ESTADO_SOLICITAR_MODELO_BIO6xx,
                      ESTADO_SOLICITAR_RESPOSTA_BIO6xx, ESTADO_RECEBER_RESPOSTA_BIO6xx,
                      ESTADO_RECEBER_MODELO_BIO6xx,     ESTADO_ENVIAR_CFG_OFFLINE};

// The classic version joins bytes 1 and 2 (3 and 7 give "3.7"), and its model is a code: 83 gives
// "MDB5360" and the light flag, 4 gives "MDB01". The 6xx answers carry text from byte 2 up to the
// first zero. Byte 0 is 0 in one 6xx row and 1 in the other, with no effect on the outcome.
INSTANTIATE_TEST_SUITE_P(Caminhos, BioPathTest,
                         ::testing::Values(Caminho{"classico",
                                                   5,
                                                   0,
                                                   {bytes({1, 3, 7}, 17), bytes({1, 83}, 17)},
                                                   kClassico,
                                                   "3.7",
                                                   "MDB5360",
                                                   true},
                                           Caminho{"classicoProcessando",
                                                   3,
                                                   2,
                                                   {bytes({1, 3, 7}, 17), bytes({1, 4}, 17)},
                                                   kClassico,
                                                   "3.7",
                                                   "MDB01",
                                                   false},
                                           Caminho{"seisxx",
                                                   6,
                                                   0,
                                                   {bytes({0, 1, '1', '.', '2', '.', '3'}, 18),
                                                    bytes({0, 1, 'F', 'S', '8', '0'}, 18)},
                                                   k6xx,
                                                   "1.2.3",
                                                   "FS80",
                                                   false},
                                           Caminho{"seisxxProcessando",
                                                   7,
                                                   3,
                                                   {bytes({1, 1, '1', '.', '2', '.', '3'}, 18),
                                                    bytes({1, 1, 'M', 'D', 'B', '0', '1'}, 18)},
                                                   k6xx,
                                                   "1.2.3",
                                                   "MDB01",
                                                   false}),
                         [](const auto& info) { return std::string(info.param.nome); });

// One step run on a prepared terminal.
struct Caso {
    const char* nome;
    Estado estado;
    QByteArray resposta;
    // Attempts already counted; with 3 here, one more round leads to a reconnect.
    int contador;  // CountTentativasEnvioComando before
    bool light;    // PlacaLight before
    quint8 estadoDepois;
    // Starts as ESTADO_POLLING, so that value afterwards means the step left it alone.
    quint8 proximoDepois;
    int contadorDepois;
    int tamanhoDepois;   // TamanhoTemplateRecebido (100 before)
    const char* modelo;  // ModeloPlacaMdb after ("ANTIGO" before)
    bool light_depois;
};

class BioStepTest : public ::testing::TestWithParam<Caso> {};

// Runs a single step in isolation. The machine is built with major 5, but its firmware reply is
// replaced before any pass reads it, so the 6xx states can be tested on it as well.
TEST_P(BioStepTest, ReadsTheAnswer) {
    const Caso& c = GetParam();
    BioMachine b(5);
    TVexa& v = b.v();
    changeState(v, {.EstadoAtual = c.estado, .EstadoProximo = ESTADO_POLLING});
    // The handler the answer cycle must hand over to. The cycle rows expect to find it in both
    // EstadoAtual and EstadoProximo once a result has arrived.
    v.EstadoProximoBio = ESTADO_RECEBER_MODELO_BIO;
    v.BufferRecebido = c.resposta;
    test::refusedSoFar(v, c.contador);
    v.PlacaLight = c.light;
    // 100, like "ANTIGO" below, is a marker that no answer in the table produces, so finding it
    // afterwards proves the step did not write the field.
    v.TamanhoTemplateRecebido = 100;
    v.VersaoVexa.ModeloPlacaMdb = QStringLiteral("ANTIGO");
    b.m.driver->runOnePass();
    EXPECT_EQ(v.EstadoAtual, c.estadoDepois);
    EXPECT_EQ(v.EstadoProximo, c.proximoDepois);
    EXPECT_EQ(v.CountTentativasEnvioComando, c.contadorDepois);
    EXPECT_EQ(v.TamanhoTemplateRecebido, c.tamanhoDepois);
    EXPECT_EQ(v.VersaoVexa.ModeloPlacaMdb, QString::fromLatin1(c.modelo));
    EXPECT_EQ(v.PlacaLight, c.light_depois);
    // Picks out the truncated answers. They reconnect with the counter unchanged at 0, while a
    // reconnect after too many rounds takes it from 3 to 0 and is not required to log this text.
    if (c.estadoDepois == ESTADO_RECONECTAR && c.contadorDepois == c.contador) {
        EXPECT_TRUE(b.m.log.linhas().join('\n').contains(QStringLiteral("módulo biométrico")));
    }
}

// Same state that the test puts into EstadoProximoBio.
constexpr quint8 kTratador = ESTADO_RECEBER_MODELO_BIO;

// Classic record sizes come from bytes 1 and 2, high byte first: 3 and 0x6C are 3 * 256 + 108 =
// 876, 1 and 0xD8 are 472. Another pair such as 0x0111 (273) gives 844, and a zero high byte
// leaves the size alone. The 6xx size is in bytes 2 and 3 and is taken with code 1 in byte 1, not
// with code 5. A processing answer raises the counter in the version and model handlers, but not
// in the answer cycle.
INSTANTIATE_TEST_SUITE_P(
    Casos, BioStepTest,
    ::testing::Values(
        // Model answers of the classic module.
        Caso{"modelo83Light", ESTADO_RECEBER_MODELO_BIO, bytes({1, 83}, 17), 0, false,
             ESTADO_ENVIAR_CFG_OFFLINE, ESTADO_ENVIAR_CFG_OFFLINE, 1, 100, "MDB5360", true},
        Caso{"modelo4MantemLight", ESTADO_RECEBER_MODELO_BIO, bytes({1, 4}, 17), 0, true,
             ESTADO_ENVIAR_CFG_OFFLINE, ESTADO_ENVIAR_CFG_OFFLINE, 1, 100, "MDB01", true},
        Caso{"modeloDesconhecidoVazio", ESTADO_RECEBER_MODELO_BIO, bytes({1, 200}, 17), 0, false,
             ESTADO_ENVIAR_CFG_OFFLINE, ESTADO_ENVIAR_CFG_OFFLINE, 1, 100, "", false},
        Caso{"modeloProcessando", ESTADO_RECEBER_MODELO_BIO, bytes({0}, 17), 1, false,
             ESTADO_SOLICITAR_RESPOSTA_BIO, ESTADO_ESPERA, 2, 100, "ANTIGO", false},
        // The counter rule: the fourth round back to the cycle reconnects.
        Caso{"versaoProcessandoContador2", ESTADO_RECEBER_VERSAO_BIO, bytes({0}, 17), 2, false,
             ESTADO_ESPERA, ESTADO_SOLICITAR_RESPOSTA_BIO, 3, 100, "ANTIGO", false},
        Caso{"versaoProcessandoContador3", ESTADO_RECEBER_VERSAO_BIO, bytes({0}, 17), 3, false,
             ESTADO_RECONECTAR, ESTADO_SOLICITAR_RESPOSTA_BIO, 0, 100, "ANTIGO", false},
        Caso{"versao6xxProcessandoContador3", ESTADO_RECEBER_VERSAO_BIO6xx, bytes({0, 0}, 18), 3,
             false, ESTADO_RECONECTAR, ESTADO_SOLICITAR_RESPOSTA_BIO6xx, 0, 100, "ANTIGO", false},
        // The answer cycle and the template record size it reads.
        Caso{"classicoProcessando", ESTADO_RECEBER_RESPOSTA_BIO, bytes({0}, 17), 0, false,
             ESTADO_SOLICITAR_RESPOSTA_BIO, ESTADO_POLLING, 0, 100, "ANTIGO", false},
        Caso{"classico876", ESTADO_RECEBER_RESPOSTA_BIO, bytes({1, 3, 0x6C}, 17), 0, false,
             kTratador, kTratador, 0, 876, "ANTIGO", false},
        Caso{"classico472", ESTADO_RECEBER_RESPOSTA_BIO, bytes({2, 1, 0xD8}, 17), 0, false,
             kTratador, kTratador, 0, 472, "ANTIGO", false},
        Caso{"classicoOutro844", ESTADO_RECEBER_RESPOSTA_BIO, bytes({1, 1, 0x11}, 17), 0, false,
             kTratador, kTratador, 0, 844, "ANTIGO", false},
        Caso{"classicoSemRegistro", ESTADO_RECEBER_RESPOSTA_BIO, bytes({1, 0, 0x6C}, 17), 0, false,
             kTratador, kTratador, 0, 100, "ANTIGO", false},
        Caso{"seisxxProcessando", ESTADO_RECEBER_RESPOSTA_BIO6xx, bytes({0, 0}, 18), 0, false,
             ESTADO_SOLICITAR_RESPOSTA_BIO6xx, ESTADO_POLLING, 0, 100, "ANTIGO", false},
        Caso{"seisxx472", ESTADO_RECEBER_RESPOSTA_BIO6xx, bytes({0, 1, 0x01, 0xD8}, 18), 0, false,
             kTratador, kTratador, 0, 472, "ANTIGO", false},
        Caso{"seisxxCodigo5", ESTADO_RECEBER_RESPOSTA_BIO6xx, bytes({0, 5, 0x01, 0xD8}, 18), 0,
             false, kTratador, kTratador, 0, 100, "ANTIGO", false},
        // A truncated answer is not read past its end: logged, terminal reconnected.
        Caso{"classicoVazio", ESTADO_RECEBER_RESPOSTA_BIO, QByteArray(), 0, false,
             ESTADO_RECONECTAR, ESTADO_POLLING, 0, 100, "ANTIGO", false},
        Caso{"seisxxCurto", ESTADO_RECEBER_RESPOSTA_BIO6xx, bytes({0, 1, 0x01}, 3), 0, false,
             ESTADO_RECONECTAR, ESTADO_POLLING, 0, 100, "ANTIGO", false},
        Caso{"modelo6xxCurto", ESTADO_RECEBER_MODELO_BIO6xx, bytes({0, 1, 'A'}, 3), 0, false,
             ESTADO_RECONECTAR, ESTADO_POLLING, 0, 100, "ANTIGO", false}),
    [](const auto& info) { return std::string(info.param.nome); });

// A refused request is retried; the fourth refusal in a row reconnects.
TEST(BioRequestTest, FourthRefusedRequestReconnects) {
    for (Estado estado : {ESTADO_SOLICITAR_VERSAO_BIO, ESTADO_SOLICITAR_MODELO_BIO6xx,
                          ESTADO_SOLICITAR_RESPOSTA_BIO, ESTADO_SOLICITAR_RESPOSTA_BIO6xx}) {
        SCOPED_TRACE(int(estado));
        // A new machine for each state, so refusals counted for one state cannot shorten the run
        // of the next.
        BioMachine b(5);
        changeState(b.v(), estado);
        b.m.link.setRefuse(true);
        // Three refusals leave the terminal in the same state, each pass sending the request
        // again; the pass after the loop is the fourth.
        for (int i = 0; i < 3; ++i) {
            b.m.driver->runOnePass();
            EXPECT_EQ(b.v().EstadoAtual, estado);
        }
        b.m.driver->runOnePass();
        EXPECT_EQ(b.v().EstadoAtual, ESTADO_RECONECTAR);
    }
}

// The 6xx request carries the module kind of the terminal's settings.
TEST(BioRequestTest, SixxxRequestCarriesTheModuleKind) {
    BioMachine b(6);
    b.v().TipoBio = 1;
    changeState(b.v(), ESTADO_SOLICITAR_VERSAO_BIO6xx);
    b.m.driver->runOnePass();
    // The pointer is null when no call was made, so the test has to stop here before reading the
    // packet.
    ASSERT_NE(b.m.link.lastCall(), nullptr);
    // Byte 0 is the TipoBio set above; the 16 bytes after the first two are zero.
    EXPECT_EQ(b.m.link.lastCall()->pacote, bytes({1, 2}, 18));
    // Three states are lined up at once: the terminal waits now, asks for the answer next, and
    // EstadoProximoBio keeps the version handler for when the answer cycle has a result.
    EXPECT_EQ(b.v().EstadoProximoBio, ESTADO_RECEBER_VERSAO_BIO6xx);
    EXPECT_EQ(b.v().EstadoProximo, ESTADO_SOLICITAR_RESPOSTA_BIO6xx);
    EXPECT_EQ(b.v().EstadoAtual, ESTADO_ESPERA);
}

}  // namespace
}  // namespace zelvar
