// Commands 12, 9, 11 and 13 through the real command port on the demo site: the status
// lines the main application reads, and the terminal and database after each.

#include <QJsonObject>
#include "../control/command_stack.h"

#include "sim/bio_module.h"

namespace zelvar::test {
namespace {

// Drives template maintenance as an operator would: each order goes in as text through the command
// port, and the test waits for its status line before looking at the simulated module or the
// database. The steps share one terminal and build on each other, so their order matters: the
// read-back finds two cards only because 1002 was deleted before it.
class TemplateCommandsTest : public CommandStack {
  protected:
    QStringList cartoes() {
        // A module of another kind gives a null cast and an empty list, so the comparison fails
        // instead of crashing.
        auto* m = dynamic_cast<sim::SimBioModule*>(sim(9).model().bioModule());
        return m ? m->stored().keys() : QStringList{};
    }
};

TEST_F(TemplateCommandsTest, SendDeleteReadBackAndInactiveOnTerminal9) {
    iniciarComPorta({9});
    cliente.enviar("12;9");
    ASSERT_TRUE(status("Terminal 9 manutenção de digitais concluída."));
    for (const char* linha :
         {"Montando lista de Digitais no Terminal 9",
          "Terminal 9 digital: 1/3 - Crachá 0000000000001001 - template cadastrado com sucesso!",
          "Terminal 9 digital: 2/3 - Crachá 0000000000001002 - template cadastrado com sucesso!",
          "Terminal 9 digital: 3/3 - Crachá 0000000000001003 - template cadastrado com sucesso!"})
        EXPECT_TRUE(cliente.recebeu(QStringLiteral("11;") + QString::fromUtf8(linha))) << linha;
    EXPECT_EQ(cartoes(), (QStringList{"1001", "1002", "1003"}));
    // What `state 9` of the simulator shows.
    EXPECT_EQ(sim(9).model().stateJson().value("templates").toObject(),
              (QJsonObject{{"1001", 2}, {"1002", 2}, {"1003", 2}}));
    // Sent, and marked so: a second order has nothing to send.
    cliente.linhas();
    const qsizetype antes = cliente.linhas().size();
    cliente.enviar("12");
    // The first order ended with this same closing line, so checking the last line alone would
    // succeed at once; two new lines must also have arrived.
    ASSERT_TRUE(eventsUntil([&] {
        return cliente.linhas().size() >= antes + 2 &&
               cliente.linhas().last() == "11;Terminal 9 manutenção de digitais concluída.";
    }));
    EXPECT_FALSE(cliente.linhas().mid(antes).join('\n').contains("cadastrado com sucesso"));

    // Command, terminal, card: the short number 1002 comes back padded to 16 digits in the status.
    cliente.enviar("9;9;1002");
    ASSERT_TRUE(
        status("Terminal 9  excluir digital 1/1 - Crachá 0000000000001002 digital "
               "excluida do equipamento com sucesso!"));
    EXPECT_EQ(cartoes(), (QStringList{"1001", "1003"}));

    // With Carla's row gone, the read-back must insert it, hence "incluída" rather than
    // "atualizada".
    sql(QStringLiteral("DELETE FROM DIGITAIS WHERE CODPEDESTRE = 3"));
    cliente.enviar("11;9");
    ASSERT_TRUE(
        status("Terminal 9 digital Recebida 2/2 Crachá: 0000000000001003 - Digital incluída!"));
    QSqlQuery q(bancoDoTeste());
    q.exec(QStringLiteral("SELECT VEXA1_LC FROM DIGITAIS WHERE CODPEDESTRE = 3 AND CODDEDO = 6"));
    ASSERT_TRUE(q.next());
    // Stored as hex text: 502 bytes of 3C make 1004 characters.
    EXPECT_EQ(q.value(0).toString(), QString("3C").repeated(502));

    cliente.enviar("13");
    ASSERT_TRUE(
        status("Terminal 9  excluir digital 1/1 - Crachá 0000000000001005 digital não "
               "cadastrada no equipamento."));
}

// Commands 12, 9 and 13 read the biometric terminals and the lists and write the marks on
// the data module's look-up gateway: with the event loop's own connection closed they run
// whole, and nothing opens that connection again.
TEST_F(TemplateCommandsTest, SendDeleteAndInactiveNeverUseTheLoopsConnection) {
    iniciarComPorta({9});
    dm->database().close();
    ASSERT_FALSE(dm->conectado());
    cliente.enviar("12");
    ASSERT_TRUE(status("Terminal 9 manutenção de digitais concluída."));
    EXPECT_EQ(cartoes(), (QStringList{"1001", "1002", "1003"}));
    cliente.enviar("9;0;1002");
    ASSERT_TRUE(eventsUntil([&] { return cartoes() == QStringList{"1001", "1003"}; }));
    cliente.enviar("13;9");
    ASSERT_TRUE(eventsUntil([&] {
        return cliente.recebeu(
            QStringLiteral("11;Terminal 9  excluir digital 1/1 - Crachá "
                           "0000000000001005 digital não cadastrada no "
                           "equipamento."));
    })) << cliente.linhas().join('\n').toStdString();
    EXPECT_FALSE(dm->conectado()) << "the loop's connection was opened again";
}

}  // namespace
}  // namespace zelvar::test
