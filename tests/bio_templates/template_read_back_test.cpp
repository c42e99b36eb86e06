// Reading templates back from a module that holds only one finger of a person, in each
// module family: the template the module holds is written, the one it does not hold stays
// in DIGITAIS as it was.

#include <QSqlQuery>

#include "protocol/template_records.h"
#include "template_stack.h"

namespace zelvar::test {
namespace {

const DataHoraBCD kData = MontarData(QDateTime(QDate(2026, 3, 2), QTime(9, 15, 0)));

struct Familia {
    const char* nome;
    sim::FirmwareFamily familia;
    int tipoBio;  // TIPO_BIOMETRIA of the terminal
    quint8 comando;
    int tamanhoTemplate;  // bytes of one template
    const char* coluna1;
    const char* coluna2;
    // The record of a module that holds one template (`t1`) for the card.
    QByteArray (*registro)(const QString& cartao, const QString& t1);
};

QString bytesDe(int tamanho, const char* par) {
    return QString::fromLatin1(par).repeated(tamanho);
}

// One template: the record ends right after it.
QByteArray lnCurto(const QString& cartao, const QString& t1) {
    return MontarTemplateLN({cartao, t1, {}}, 1, kData);
}

// Full length, but the size table names one template: the second place holds no template
// whatever its bytes are.
QByteArray lnTabelaDeUm(const QString& cartao, const QString& t1) {
    QByteArray r = MontarTemplateLN({cartao, t1, bytesDe(404, "FF")}, 2, kData);
    r[50] = 0;
    r[51] = 0;
    return r;
}

QByteArray lcCurto(const QString& cartao, const QString& t1) {
    return MontarTemplateLC({cartao, t1, bytesDe(502, "00")}, kData).left(68 + 502);
}

// Two places, the second left empty (zero bytes).
QByteArray emuladoDeUm(const QString& cartao, const QString& t1) {
    return MontarTemplateEmulado({cartao, t1, bytesDe(404, "00")}, kData);
}

void PrintTo(const Familia& f, std::ostream* os) {
    *os << f.nome;
}

class LeituraDeUmTemplateTest : public TemplateStack,
                                public ::testing::WithParamInterface<Familia> {
  protected:
    // A column of the person's fingerprint row; "(nula)" for NULL.
    std::string coluna(int pessoa, const char* nome) {
        QSqlQuery q(bancoDoTeste());
        q.exec(QStringLiteral("SELECT %1 FROM DIGITAIS WHERE CODPEDESTRE = %2")
                   .arg(QLatin1String(nome))
                   .arg(pessoa));
        if (!q.next()) return "(sem linha)";
        return q.value(0).isNull() ? "(nula)" : q.value(0).toString().toStdString();
    }
};

// Ana has two templates in DIGITAIS; the terminal holds a newer first one and not her
// second. Diego has no fingerprint row; the terminal holds one template of his.
TEST_P(LeituraDeUmTemplateTest, TheTemplateNotHeldStaysAsItWas) {
    const Familia f = GetParam();
    sql(QStringLiteral("UPDATE TERMINAIS SET TIPO_BIOMETRIA = %1 WHERE CODTERMINAL = 9")
            .arg(f.tipoBio));
    iniciarComFamilia(f.familia);
    const std::string segundaDaAna = coluna(1, f.coluna2);
    const std::string outrasDaAna[] = {coluna(1, "VEXA1"), coluna(1, "VEXA2"),
                                       coluna(1, "VEXA1_LC"), coluna(1, "VEXA2_LC")};
    ASSERT_NE(segundaDaAna, "(nula)");
    const QString novaDaAna = bytesDe(f.tamanhoTemplate, "E1");
    const QString doDiego = bytesDe(f.tamanhoTemplate, "D4");
    ASSERT_TRUE(modulo().storeRecord(f.comando, f.registro("1001", novaDaAna)));
    ASSERT_TRUE(modulo().storeRecord(f.comando, f.registro("1004", doDiego)));
    EXPECT_EQ(modulo().stored().value("1001").templates, 1);

    ASSERT_TRUE(driver->ReceberDigitais(kBio));
    ASSERT_TRUE(jobConcluido()) << log.linhas().join('\n').toStdString();
    EXPECT_TRUE(status.contains(
        "Terminal 9 digital Recebida 1/2 Crachá: 0000000000001001 - Digital atualizada!"))
        << status.join('\n').toStdString();
    EXPECT_TRUE(status.contains(
        "Terminal 9 digital Recebida 2/2 Crachá: 0000000000001004 - Digital incluída!"));

    EXPECT_EQ(coluna(1, f.coluna1), novaDaAna.toStdString());
    EXPECT_EQ(coluna(1, f.coluna2), segundaDaAna);
    // The other family's pair is not touched either.
    const char* todas[] = {"VEXA1", "VEXA2", "VEXA1_LC", "VEXA2_LC"};
    for (int i = 0; i < 4; ++i) {
        if (qstrcmp(todas[i], f.coluna1) != 0 && qstrcmp(todas[i], f.coluna2) != 0) {
            EXPECT_EQ(coluna(1, todas[i]), outrasDaAna[i]) << todas[i];
        }
    }
    EXPECT_EQ(coluna(4, f.coluna1), doDiego.toStdString());
    EXPECT_EQ(coluna(4, f.coluna2), "(nula)");
}

INSTANTIATE_TEST_SUITE_P(
    Modulos, LeituraDeUmTemplateTest,
    ::testing::Values(Familia{"lnClassico", sim::FirmwareFamily::Bio5, 0,
                              CMD::CMD_INCLUIR_DIGITAL_NAO_EMULADO, 404, "VEXA1", "VEXA2", lnCurto},
                      Familia{"ln6xxTabela", sim::FirmwareFamily::Bio6, 0,
                              CMD::CMD_INCLUIR_DIGITAL_NAO_EMULADO, 404, "VEXA1", "VEXA2",
                              lnTabelaDeUm},
                      Familia{"lc6xx", sim::FirmwareFamily::Bio6, 1,
                              CMD::CMD_INCLUIR_DIGITAL_NAO_EMULADO, 502, "VEXA1_LC", "VEXA2_LC",
                              lcCurto},
                      Familia{"emulado", sim::FirmwareFamily::Bio4, 0, CMD::CMD_INCLUIR_DIGITAL,
                              404, "VEXA1", "VEXA2", emuladoDeUm}),
    [](const auto& info) { return std::string(info.param.nome); });

}  // namespace
}  // namespace zelvar::test
