#include <gtest/gtest.h>

#include "common/clock.h"
#include "model/lista_de_vexas.h"
#include "model/vexa.h"
#include "model/vexa_utils.h"
#include "protocol/constantes.h"

namespace zelvar {
namespace {

TEST(TVexa, DefaultsAfterConstruction) {
    const TVexa v;
    EXPECT_DOUBLE_EQ(v.SegundosMensagemBloqueio, 2.0 / 86400.0);
    EXPECT_EQ(v.IntervaloBip, 0);
    EXPECT_EQ(v.EstadoAtual, ESTADO_CONECTAR);
    EXPECT_FALSE(v.CapturaContinua || v.job.IncluindoListaBio || v.PlacaLight || v.VexaAcesso2);
    EXPECT_EQ(v.ListaDeBilhetesOnLine.count(), 0);
    EXPECT_TRUE(v.job.ListaTemplates.isEmpty());
    EXPECT_EQ(v.job.ManutencaoTemplate.NumeroPacote, 0);
    EXPECT_EQ(v.DadosAcesso.Sentido, "E");
    EXPECT_EQ(v.DadosAcesso.Tipo_Pedestre, "P");
    EXPECT_EQ(v.DadosAcesso.LiberadoMestre, "N");
    EXPECT_EQ(v.DadosAcesso.SentidoOperacao, "I");
    EXPECT_FALSE(v.DadosAcesso.SolicitacaoSoftware);
}

// Text is padded to the 16 columns of a line: "On-Line" has 7 characters and gains 9 blanks, and
// an empty message becomes 16 blanks. Code that compares a stored message with its source text
// must trim it first.
TEST(TVexa, StandardMessagesAreStoredCentred) {
    TVexa v;
    v.setMensagemPadraoOn("On-Line");
    v.setMensagemPadraoOff("");
    EXPECT_EQ(v.MensagemPadraoOn().size(), 16);
    EXPECT_EQ(v.MensagemPadraoOn().trimmed(), "On-Line");
    EXPECT_NE(v.MensagemPadraoOn(), "On-Line");
    EXPECT_EQ(v.MensagemPadraoOff(), QString(16, u' '));
}

TEST(TVexa, Versao6xFromMajorFirmwareVersion) {
    TVexa v;
    v.VersaoVexa.VersaoFirmwareSuperior = 5;
    EXPECT_FALSE(v.Versao6x());
    v.VersaoVexa.VersaoFirmwareSuperior = 6;
    EXPECT_TRUE(v.Versao6x());
}

TEST(TVexa, GetNextTemplateTakesOnlyWhenTheCurrentOneIsDone) {
    TVexa v;
    EXPECT_FALSE(v.getNextTemplate());
    EXPECT_EQ(v.job.IndexListTemplates, 1);

    TTemplate a;
    a.Cartao = "11";
    TTemplate b;
    b.Cartao = "22";
    v.job.ListaTemplates = {a, b};
    EXPECT_TRUE(v.getNextTemplate());
    EXPECT_EQ(v.job.Templ.Cartao, "11");
    EXPECT_EQ(v.job.ListaTemplates.size(), 1);
    // Templ still holds a card: nothing is taken, the call still counts.
    EXPECT_TRUE(v.getNextTemplate());
    EXPECT_EQ(v.job.Templ.Cartao, "11");
    EXPECT_EQ(v.job.ListaTemplates.size(), 1);
    v.job.Templ.Cartao.clear();
    EXPECT_TRUE(v.getNextTemplate());
    EXPECT_EQ(v.job.Templ.Cartao, "22");
    EXPECT_TRUE(v.job.ListaTemplates.isEmpty());
    EXPECT_EQ(v.job.IndexListTemplates, 4);
}

TEST(TSolicitacaoAcesso, ZeraDadosAcessoKeepsTheTerminalSettings) {
    TSolicitacaoAcesso s;
    s.Cracha = "0000000000001234";
    s.CodPedestre = 7;
    s.CodVeiculo = 3;
    s.Tipo_Pedestre = "V";
    s.Sentido = "S";
    s.SentidoF9F10 = "S";
    s.LiberadoMestre = "S";
    s.AcessoUrna = true;
    s.SolicitacaoSoftware = true;
    s.SentidoOperacao = "N";
    s.LiberaInvertido = true;
    s.NumBip = 3;
    s.zeraDadosAcesso();
    EXPECT_EQ(s.Cracha, "");
    EXPECT_EQ(s.CodPedestre, 0);
    EXPECT_EQ(s.CodVeiculo, 0);
    EXPECT_EQ(s.Tipo_Pedestre, "P");
    EXPECT_EQ(s.Sentido, "E");
    EXPECT_EQ(s.SentidoF9F10, "");
    EXPECT_EQ(s.LiberadoMestre, "N");
    EXPECT_FALSE(s.AcessoUrna);
    EXPECT_FALSE(s.SolicitacaoSoftware);
    EXPECT_EQ(s.SentidoOperacao, "N");
    EXPECT_TRUE(s.LiberaInvertido);
    EXPECT_EQ(s.NumBip, 3);
}

TEST(TVersao, Descricao) {
    TVersao v;
    EXPECT_EQ(v.getVersaoDescricao(),
              QString::fromUtf8("Versao Vexa : 0.0.0 Versão Bio :  - Modelo : "));
    v.VersaoFirmwareSuperior = 6;
    v.VersaoFirmwareInferior = 12;
    v.VersaoFirmwareSufixo = 3;
    // With chained QString::arg() calls, a "%1" inserted as the board version would be taken for a
    // placeholder and replaced by the model.
    v.VersaoPlacaMDB = "%1";  // placeholders in outside text stay as they are
    v.ModeloPlacaMdb = "MDB5360";
    EXPECT_EQ(v.getVersaoDescricao(),
              QString::fromUtf8("Versao Vexa : 6.12.3 Versão Bio : %1 - Modelo : MDB5360"));
}

TEST(TListaDeBilhetes, KeepsArrivalOrderAndIgnoresBadIndexes) {
    TListaDeBilhetes l;
    for (const char* c : {"1", "2", "3"}) {
        TBilhete b;
        b.Cartao = c;
        l.Adicionar(b);
    }
    // Index 3 is one past the end of three tickets, and -1 lies before the start; both calls must
    // leave the list alone.
    l.Remover(3);
    l.Remover(-1);
    EXPECT_EQ(l.count(), 3);
    EXPECT_EQ(l.getBilhete(3), nullptr);
    EXPECT_EQ(l.getBilhete(-1), nullptr);
    // Removing the head moves the rest down one place, so the ticket at index 0 is the next
    // oldest.
    l.Remover(0);
    ASSERT_EQ(l.count(), 2);
    EXPECT_EQ(l.getBilhete(0)->Cartao, "2");
    EXPECT_EQ(l.getBilhete(1)->Cartao, "3");

    TVexa v;
    v.ListaDeBilhetesOnLine = l;
    LimparListaBilhetesOnline(v);
    EXPECT_EQ(v.ListaDeBilhetesOnLine.count(), 0);
}

// Numbers are not forced to be unique: with 1, 2, 2 in the roster, a search for 2 gives the
// terminal at index 2, not the one at index 1.
TEST(TListaDeVexas, LookupByNumber) {
    TListaDeVexas roster;
    EXPECT_EQ(roster.getVexaPorID(1), nullptr);
    // The probe is never added to the roster, so ExisteVexa must match by Numero and not by
    // address.
    TVexa probe;
    probe.Numero = 1;
    EXPECT_FALSE(roster.ExisteVexa(probe));

    for (int numero : {1, 2, 2}) {
        auto v = std::make_unique<TVexa>();
        v->Numero = numero;
        // Ownership passes to the roster here, so later checks compare the raw pointers it hands
        // out.
        roster.Adicionar(std::move(v));
    }
    ASSERT_EQ(roster.count(), 3);
    EXPECT_EQ(roster.getVexaPorID(2), roster.getVexa(2));  // the last of two
    EXPECT_EQ(roster.getVexaPorID(1), roster.getVexa(0));
    EXPECT_EQ(roster.getVexaPorID(9), nullptr);
    EXPECT_EQ(roster.getVexa(3), nullptr);
    EXPECT_TRUE(roster.ExisteVexa(probe));
    roster.ClearList();
    EXPECT_EQ(roster.count(), 0);
}

// Input-forms byte: the bits of each row written out by hand.
TEST(FormasEntrada, OfflineAndOnlineBytes) {
    struct Case {
        const char* name;
        bool bio, dois, urna, teclado;
        int ident, verif, l1, l2;
        int offline, online;
    };
    const Case cases[] = {
        // 1000 011 1
        {"plain, one reader both ways, keypad", false, false, false, true, 0, 0, 3, 0, 135, 135},
        // 1 001 010 0: reader 2 entry, reader 1 exit
        {"plain, two readers", false, true, false, false, 0, 0, 2, 1, 0b10010100, 0b10010100},
        // 1000 100 0: an unknown direction
        {"plain, odd direction", false, false, false, false, 0, 0, 7, 0, 0b10001000, 0b10001000},
        // 01 1 0 0 1 0 0
        {"bio, one reader", true, false, false, false, 1, 0, 2, 0, 100, 100},
        // 01 0 1 100 1
        {"bio, one reader value 4", true, false, false, true, 0, 1, 4, 0, 0b01011001, 0b01011001},
        // offline 01 1 1 100 1, online 01 1 1 0 1 1 1
        {"bio, two readers, urn", true, true, true, true, 1, 1, 4, 3, 0b01111001, 0b01110111},
        // no urn: 01 0 0 0 1 0 0 either way
        {"bio, two readers, no urn", true, true, false, false, 0, 0, 4, 0, 0b01000100, 0b01000100},
    };
    for (const Case& c : cases) {
        // A fresh terminal for each row keeps settings from leaking into the next one.
        TVexa v;
        v.Biometrico = c.bio;
        v.DoisLeitores = c.dois;
        v.Urna = c.urna;
        v.HabilitaTeclado = c.teclado;
        v.Identificacao = c.ident;
        v.Verificacao = c.verif;
        v.ValorLeitor1 = c.l1;
        v.ValorLeitor2 = c.l2;
        EXPECT_EQ(ConfigurarEntradas(v), c.offline) << c.name;
        EXPECT_EQ(ConfigurarEntradaOnline(v), c.online) << c.name;
    }
}

// A link stand-in that records what it was asked to send.
struct LinkGravador {
    int respostas = 0;
    // Starts at -1, so a link that was never called cannot pass for one that was given a terminal
    // number.
    int ultimoNumero = -1;
    int ultimoComando = -1;
    // What SendResponse returns; the test sets it to 0 to play a refused reply.
    short aceita = 1;
    short SendResponse(int numero, quint8 resposta) {
        ++respostas;
        ultimoNumero = numero;
        ultimoComando = resposta;
        return aceita;
    }
    short SendData(int numero, quint8 comando, const QByteArray& pacote, quint8 numeroPacote) {
        // Thrown before anything is recorded. LigaLed swallows this exception as well, so an
        // unexpected packet shows up in the test as a stale number and command.
        if (!pacote.isEmpty() || numeroPacote != 0) throw std::runtime_error("unexpected");
        ultimoNumero = numero;
        ultimoComando = comando;
        throw std::runtime_error("link down");  // LigaLed must swallow it
    }
};

// ResponderACk reports the link's answer as a bool, while LigaLed lets no link failure reach its
// caller. Both use the same link: the ack leaves 7 and CnsACK behind, so finding 3 and the LED
// command afterwards proves that LigaLed reached SendData with an empty packet.
TEST(TerminalActions, AckAndLed) {
    LinkGravador link;
    EXPECT_TRUE(ResponderACk(7, link));
    EXPECT_EQ(link.ultimoNumero, 7);
    EXPECT_EQ(link.ultimoComando, CnsACK);
    link.aceita = 0;
    EXPECT_FALSE(ResponderACk(7, link));

    TVexa v;
    v.Numero = 3;
    EXPECT_NO_THROW(LigaLed(v, link, CMD::CMD_ACIONAR_LED_VERDE));
    EXPECT_EQ(link.ultimoNumero, 3);
    EXPECT_EQ(link.ultimoComando, CMD::CMD_ACIONAR_LED_VERDE);
}

}  // namespace
}  // namespace zelvar
