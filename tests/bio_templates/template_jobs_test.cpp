// Sending, deleting and reading back templates on terminal 9, in each module generation,
// and what a job does when the terminal drops, fills up or cannot take a template.

#include "machine/state_door.h"
#include "machine/steps_bio_maintenance.h"
#include "template_stack.h"

namespace zelvar::test {
namespace {

struct Geracao {
    const char* nome;
    sim::FirmwareFamily familia;
    int tipoBio;         // TIPO_BIOMETRIA of the terminal
    int qtd;             // QTDE_DIGITAIS_KORVEL
    quint8 comando;      // command that carries a record
    int tamanho;         // bytes of one record
    int templates;       // templates the terminal holds per card
    const char* coluna;  // where a template read back lands
};

class GeracoesTest : public TemplateStack, public ::testing::WithParamInterface<Geracao> {};

// One template job after the other on the same terminal: send the changed templates,
// delete one card, read the terminal back into the database, delete the inactive people.
TEST_P(GeracoesTest, SendDeleteReadBackAndInactive) {
    const Geracao g = GetParam();
    sql(QStringLiteral("UPDATE TERMINAIS SET TIPO_BIOMETRIA = %1, QTDE_DIGITAIS_KORVEL = %2 "
                       "WHERE CODTERMINAL = 9")
            .arg(g.tipoBio)
            .arg(g.qtd));
    if (g.familia == sim::FirmwareFamily::Bio6)
        iniciar();
    else
        iniciarComFamilia(g.familia);

    // Send: Ana, Bruno and Carla; not Elisa (inactive) nor João (one template only).
    ASSERT_TRUE(driver->EnviarDigitais(kBio));
    ASSERT_TRUE(jobConcluido()) << status.join('\n').toStdString();
    EXPECT_TRUE(status.contains(
        "Terminal 9 digital: 1/3 - Crachá 0000000000001001 - template cadastrado com sucesso!"));
    EXPECT_TRUE(status.contains(
        "Terminal 9 digital: 3/3 - Crachá 0000000000001003 - template cadastrado com sucesso!"));
    EXPECT_TRUE(status.contains("Terminal 9 manutenção de digitais concluída."));
    EXPECT_EQ(cartoesNoTerminal(), (QStringList{"1001", "1002", "1003"}));
    EXPECT_EQ(modulo().stored().value("1001").templates, g.templates);
    EXPECT_EQ(modulo().stored().value("1001").record.size(), g.tamanho);
    int registros = 0;
    for (const auto& c : sim(kBio).model().history()) registros += c.comando == g.comando;
    EXPECT_EQ(registros, 3);
    for (int p : {1, 2, 3}) EXPECT_EQ(alterado(p), "N") << p;
    EXPECT_EQ(alterado(5), "S");
    EXPECT_EQ(alterado(10), "S");

    // Delete one card.
    status.clear();
    ASSERT_TRUE(driver->ExcluirUmaDigital(QStringLiteral("1002"), kBio));
    ASSERT_TRUE(jobConcluido());
    EXPECT_TRUE(status.contains("Terminal 9 excluindo digital do crachá 0000000000001002"));
    EXPECT_TRUE(
        status.contains("Terminal 9  excluir digital 1/1 - Crachá 0000000000001002 "
                        "digital excluida do equipamento com sucesso!"));
    EXPECT_EQ(cartoesNoTerminal(), (QStringList{"1001", "1003"}));

    // Read back: Ana's row was lost in the database, the terminal holds a card unknown to it.
    QSqlQuery q(bancoDoTeste());
    q.exec(QStringLiteral("SELECT %1 FROM DIGITAIS WHERE CODPEDESTRE = 1").arg(g.coluna));
    ASSERT_TRUE(q.next());
    const QString original = q.value(0).toString();
    q.finish();
    sql(QStringLiteral("DELETE FROM DIGITAIS WHERE CODPEDESTRE = 1"));
    sim::SimBioModule& m = modulo();
    ASSERT_TRUE(m.storeRecord(g.comando, [&] {
        QByteArray r = m.stored().value("1003").record;
        if (g.comando == CMD::CMD_INCLUIR_DIGITAL)
            r.replace(1, 10, "0000004242");
        else
            r.replace(5, 8, QByteArray::fromHex("0101010101014343"));
        return r;
    }()));
    status.clear();
    ASSERT_TRUE(driver->ReceberDigitais(kBio));
    ASSERT_TRUE(jobConcluido()) << log.linhas().join('\n').toStdString();
    EXPECT_TRUE(status.contains("Terminal 9 inciando recebimento de digitais."));
    EXPECT_TRUE(status.contains(
        "Terminal 9 digital Recebida 1/3 Crachá: 0000000000001001 - Digital incluída!"))
        << status.join('\n').toStdString();
    EXPECT_TRUE(status.contains(
        "Terminal 9 digital Recebida 2/3 Crachá: 0000000000001003 - Digital atualizada!"));
    EXPECT_TRUE(
        status.contains("Terminal 9 digital Recebida 3/3 Crachá: 0000000000004242 - "
                        "Não cadastrado crachá não cadastrado no sistema!"));
    q.exec(QStringLiteral("SELECT %1, CODDEDO, ALTERADO FROM DIGITAIS WHERE CODPEDESTRE = 1")
               .arg(g.coluna));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), original);
    EXPECT_EQ(q.value(1).toInt(), 6);
    EXPECT_EQ(q.value(2).toString().trimmed(), "N");  // the only terminal that must hold it has it

    // Inactive people: Elisa, whom the terminal never had.
    status.clear();
    ASSERT_TRUE(driver->ExcluirDigitalInativos(kBio));
    ASSERT_TRUE(jobConcluido());
    EXPECT_TRUE(
        status.contains("Terminal 9  excluir digital 1/1 - Crachá 0000000000001005 "
                        "digital não cadastrada no equipamento."));
}

INSTANTIATE_TEST_SUITE_P(
    Modulos, GeracoesTest,
    ::testing::Values(Geracao{"lc6xx", sim::FirmwareFamily::Bio6, 1, 2,
                              CMD::CMD_INCLUIR_DIGITAL_NAO_EMULADO, 1072, 2, "VEXA1_LC"},
                      Geracao{"lnClassico", sim::FirmwareFamily::Bio5, 0, 1,
                              CMD::CMD_INCLUIR_DIGITAL_NAO_EMULADO, 472, 1, "VEXA1"},
                      Geracao{"emulado", sim::FirmwareFamily::Bio4, 0, 2, CMD::CMD_INCLUIR_DIGITAL,
                              844, 2, "VEXA1"}),
    [](const auto& info) { return std::string(info.param.nome); });

class TemplateJobsTest : public TemplateStack {};

// The terminal drops after the first template: only that one counts as sent; when it
// comes back the job resumes and ends with all three there.
TEST_F(TemplateJobsTest, DropInTheMiddleResumesAndMarksOnlyWhatArrived) {
    iniciar();
    ASSERT_TRUE(driver->EnviarDigitais(kBio));
    ASSERT_TRUE(runUntil([&] { return statusCom("1/3") == 1; }));
    sim(kBio).dropConnection();
    ASSERT_TRUE(runUntil([&] { return emEstado(kBio, ESTADO_RECONECTAR); }, 0.25));
    for (int k = 0; k < 40; ++k) passe(0.25);  // away for ten seconds
    EXPECT_EQ(alterado(1), "N");
    EXPECT_EQ(alterado(2), "S");
    EXPECT_EQ(alterado(3), "S");
    EXPECT_TRUE(vexa(kBio).emManutencaoDeTemplates());
    sim(kBio).comeBack();
    ASSERT_TRUE(jobConcluido()) << log.linhas().join('\n').toStdString();
    EXPECT_EQ(cartoesNoTerminal(), (QStringList{"1001", "1002", "1003"}));
    for (int p : {1, 2, 3}) EXPECT_EQ(alterado(p), "N") << p;
    EXPECT_EQ(statusCom("manutenção de digitais concluída"), 1);
}

// With a second biometric terminal that must hold the same people, templates delivered
// to terminal 9 stay marked changed (terminal 12 still lacks them) but do not go to 9
// again; a template changed afterwards goes to 9 again.
TEST_F(TemplateJobsTest, MarkedSentOnlyWhenEveryTerminalHasIt) {
    sql(QStringLiteral(
        "INSERT INTO TERMINAIS (CODTERMINAL, DESCRICAO, MODELOTERMINAL, LINHA_FIRMWARE, "
        "EMOPERACAO, ENDERECOIP, ACIONAMENTOLEITOR1, UTILIZA_COFRE_COLETOR, OPERACAO_BIO, "
        "TIPO_BIOMETRIA, QTDE_DIGITAIS_KORVEL) VALUES (12, 'Bio 2', 'ORBITA BIO', 'Vexa Bio', "
        "'S', '', 1, 'N', '1:N', 0, 2)"));
    sql(
        QStringLiteral("INSERT INTO TERMINAIS_PEDESTRES (CODTERMINAL, CODPEDESTRE) "
                       "SELECT 12, CODIGO FROM PEDESTRES WHERE CODIGO IN (1, 2)"));
    iniciar();
    EXPECT_EQ(driver->terminaisBiometricos(0), (QList<int>{9, 12}));
    ASSERT_TRUE(driver->EnviarDigitais(kBio));
    ASSERT_TRUE(jobConcluido());
    EXPECT_EQ(alterado(1), "S");
    EXPECT_EQ(alterado(2), "S");
    EXPECT_EQ(alterado(3), "N");  // only terminal 9 must hold Carla

    const int antes = int(sim(kBio).model().history().size());
    status.clear();
    ASSERT_TRUE(driver->EnviarDigitais(kBio));
    ASSERT_TRUE(jobConcluido());
    int registros = 0;
    for (size_t i = size_t(antes); i < sim(kBio).model().history().size(); ++i)
        registros += sim(kBio).model().history()[i].comando == CMD::CMD_INCLUIR_DIGITAL_NAO_EMULADO;
    EXPECT_EQ(registros, 0);
    EXPECT_TRUE(status.contains("Terminal 9 manutenção de digitais concluída."));

    sql(QStringLiteral(
        "UPDATE DIGITAIS SET VEXA1_LC = RPAD('', 1004, 'EE') WHERE CODPEDESTRE = 1"));
    status.clear();
    ASSERT_TRUE(driver->EnviarDigitais(kBio));
    ASSERT_TRUE(jobConcluido());
    EXPECT_TRUE(status.contains(
        "Terminal 9 digital: 1/1 - Crachá 0000000000001001 - template cadastrado com sucesso!"));
}

// The lists of a job and the marks of what was sent go through the data module's look-up
// gateway: with the event loop's own connection closed, the job runs whole and nothing
// opens that connection again.
TEST_F(TemplateJobsTest, ListsAndMarksNeverUseTheLoopsConnection) {
    iniciar();
    dm->database().close();
    ASSERT_FALSE(dm->conectado());
    ASSERT_TRUE(driver->EnviarDigitais(kBio));
    ASSERT_TRUE(jobConcluido()) << status.join('\n').toStdString();
    EXPECT_EQ(cartoesNoTerminal(), (QStringList{"1001", "1002", "1003"}));
    for (int p : {1, 2, 3}) EXPECT_EQ(alterado(p), "N") << p;
    status.clear();
    ASSERT_TRUE(driver->ExcluirDigitalInativos(kBio));
    ASSERT_TRUE(jobConcluido());
    EXPECT_TRUE(
        status.contains("Terminal 9  excluir digital 1/1 - Crachá 0000000000001005 "
                        "digital não cadastrada no equipamento."))
        << status.join('\n').toStdString();
    EXPECT_FALSE(dm->conectado()) << "the loop's connection was opened again";
}

// A full module takes no more: the rest of the job is dropped and not marked sent.
TEST_F(TemplateJobsTest, FullTerminalEndsTheJob) {
    start({kBio});
    sim::BioModuleSetup cheio;
    cheio.capacity = 2;
    sim(kBio).model().setBioModule(std::make_unique<sim::SimBioModule>(cheio));
    ASSERT_TRUE(runUntil([&] { return emOperacao(); }, 0.25));
    ASSERT_TRUE(driver->EnviarDigitais(kBio));
    ASSERT_TRUE(jobConcluido());
    EXPECT_TRUE(status.contains(
        "Terminal 9 digital: 3/3 - Crachá 0000000000001003 - base de dados do Vexa cheia!"));
    EXPECT_EQ(cartoesNoTerminal(), (QStringList{"1001", "1002"}));
    EXPECT_EQ(alterado(3), "S");
    EXPECT_EQ(statusCom("manutenção de digitais concluída"), 1);
}

// A light module needs the template forms converted, which this server cannot do: each
// template is reported and skipped, nothing is marked sent, the job ends.
TEST_F(TemplateJobsTest, LightTemplatesAreSkippedAndReported) {
    sql(QStringLiteral("UPDATE TERMINAIS SET TIPO_BIOMETRIA = 0 WHERE CODTERMINAL = 9"));
    iniciarComFamilia(sim::FirmwareFamily::Bio4Light);
    ASSERT_TRUE(vexa(kBio).PlacaLight);
    ASSERT_TRUE(driver->EnviarDigitais(kBio));
    ASSERT_TRUE(jobConcluido());
    EXPECT_EQ(statusCom("não enviada: conversão para a forma light indisponível neste servidor"), 3)
        << status.join('\n').toStdString();
    EXPECT_TRUE(cartoesNoTerminal().isEmpty());
    EXPECT_EQ(alterado(1), "S");
}

// A terminal in offline mode gets no blocking message and, when its job ends, goes on
// with its module's identification and back to polling: it is not left stopped.
TEST_F(TemplateJobsTest, OfflineModeTerminalComesBackAfterItsJob) {
    iniciar();
    vexa(kBio).VexaOnLine = false;
    ASSERT_TRUE(driver->EnviarDigitais(kBio));
    // The job starts once its list is read, and ends.
    ASSERT_TRUE(runUntil([&] { return vexa(kBio).emManutencaoDeTemplates(); }, 0.25));
    ASSERT_TRUE(runUntil([&] { return !vexa(kBio).emManutencaoDeTemplates(); }, 0.25));
    EXPECT_FALSE(vexa(kBio).Parar);
    ASSERT_TRUE(runUntil([&] { return emEstado(kBio, ESTADO_POLLING); }, 0.25));
    EXPECT_EQ(cartoesNoTerminal().size(), 3);
    for (const auto& c : sim(kBio).model().history()) {
        EXPECT_FALSE(c.comando == CMD::CMD_MENSAGEM_PADRAO && c.data.contains("BLOQUEADO"));
    }
}

// While a job runs, another order for the terminal is turned away and the job goes on.
TEST_F(TemplateJobsTest, SecondOrderDuringAJobIsRefused) {
    iniciar();
    ASSERT_TRUE(driver->EnviarDigitais(kBio)) << status.join('\n').toStdString();
    EXPECT_FALSE(driver->ExcluirUmaDigital(QStringLiteral("1001"), kBio));
    EXPECT_TRUE(
        status.contains("Terminal 9 já existe uma manutenção em andamento, aguarde uns "
                        "minutos e tente novamente."));
    ASSERT_TRUE(jobConcluido());
    EXPECT_EQ(cartoesNoTerminal().size(), 3);
}

// The command posts the job and writes nothing of the terminal's: the job's record stays as
// it was until the terminal's own idle step takes the request, and that step sets it up.
TEST_F(TemplateJobsTest, AnOrderIsPostedAndTheTerminalsOwnStepTakesIt) {
    iniciar();
    ASSERT_TRUE(driver->ExcluirUmaDigital(QStringLiteral("1001"), kBio));
    const TVexa& v = vexa(kBio);
    EXPECT_TRUE(v.requests.templateJobWaiting());
    EXPECT_FALSE(v.job.ManTemplates);
    EXPECT_TRUE(v.job.ListaTemplates.isEmpty());
    EXPECT_TRUE(v.job.Templ.Cartao.isEmpty());
    EXPECT_EQ(v.EstadoAtual, ESTADO_POLLING);
    EXPECT_TRUE(v.emManutencaoDeTemplates());
    passe();  // the terminal's polling step
    EXPECT_FALSE(v.requests.templateJobWaiting());
    EXPECT_TRUE(v.job.ManTemplates);
    EXPECT_EQ(v.job.Templ.Cartao, QStringLiteral("0000000000001001"));
    EXPECT_EQ(v.job.EstadoAtualMgrBio, ESTADO_SOLICITAR_EXCLUSAO_DIGITAL);
    ASSERT_TRUE(jobConcluido());
}

// The template the terminal's own sensor uploads (state 86) is dropped with a log line and
// the terminal goes back to its standard message and polling.
TEST_F(TemplateJobsTest, SensorTemplateStateHasAWayOut) {
    iniciar();
    vexa(kBio).BufferRecebido = QByteArray(404, '\x5A');
    changeState(vexa(kBio), ESTADO_DIGITAL_RRD);
    ASSERT_TRUE(runUntil([&] { return emEstado(kBio, ESTADO_POLLING); }, 0.25));
    bool logou = false;
    for (const QString& l : log.linhas())
        logou |= l.contains("digital lida no terminal (404 bytes)");
    EXPECT_TRUE(logou);
}

}  // namespace
}  // namespace zelvar::test

namespace zelvar::test {
namespace {

// The classic or 6xx request of a job follows the firmware alone, as the module's answers
// do, whatever the module kind; a value that is no job leads to the job driver.
TEST(SetEstadoRequisicao, VariantByFirmwareForEveryJob) {
    const struct {
        int firmware, tipoBio;
        Estado job, esperado;
    } casos[] = {
        {5, 0, ESTADO_SOLICITAR_EXCLUSAO_DIGITAL, ESTADO_SOLICITAR_EXCLUSAO_DIGITAL},
        {5, 1, ESTADO_SOLICITAR_EXCLUSAO_DIGITAL, ESTADO_SOLICITAR_EXCLUSAO_DIGITAL},
        {6, 0, ESTADO_SOLICITAR_EXCLUSAO_DIGITAL, ESTADO_SOLICITAR_EXCLUSAO_DIGITAL6xx},
        {5, 1, ESTADO_REQUISICAO_LISTA_DIGITAL, ESTADO_REQUISICAO_LISTA_DIGITAL},
        {6, 1, ESTADO_REQUISICAO_LISTA_DIGITAL, ESTADO_REQUISICAO_LISTA_DIGITAL6xx},
        {4, 0, ESTADO_REQUISICAO_DIGITAL, ESTADO_REQUISICAO_DIGITAL},
        {7, 0, ESTADO_REQUISICAO_DIGITAL, ESTADO_REQUISICAO_DIGITAL6xx},
        {6, 1, ESTADO_INCLUIR_DIGITAL, ESTADO_INCLUIR_DIGITAL},
        {6, 1, ESTADO_POLLING, ESTADO_MANUTENCAO_TEMPLATES},
    };
    for (const auto& c : casos) {
        TVexa v;
        v.VersaoVexa.VersaoFirmwareSuperior = c.firmware;
        v.TipoBio = c.tipoBio;
        v.job.EstadoManutencao = c.job;
        EXPECT_EQ(setEstadoRequisicao(v), c.esperado)
            << c.firmware << " " << c.tipoBio << " " << int(c.job);
    }
}

}  // namespace
}  // namespace zelvar::test
