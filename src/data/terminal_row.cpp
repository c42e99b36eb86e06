/*
 * Builds a TerminalRow by asking one RowReader for column after column by name. The reader
 * replaces what it cannot use and gathers the problem texts, which are handed to the caller at the
 * end.
 */
#include "data/terminal_row.h"

#include "data/row_reader.h"

namespace zelvar {

TerminalRow TerminalRow::fromRecord(const QSqlRecord& record, QStringList* problems) {
    RowReader r(record, QStringLiteral("Terminal"));
    TerminalRow t;
    // The code must be read first, because the texts about the later columns name the terminal by
    // it. A problem with CODTERMINAL itself is reported under plain "Terminal".
    t.codTerminal = r.number("CODTERMINAL");
    r.setOwner(QStringLiteral("Terminal %1").arg(t.codTerminal));
    t.software = r.text("SOFTWARE");
    // text() removes only trailing blanks, and an address must not keep leading ones either.
    t.enderecoIp = r.text("ENDERECOIP").trimmed();
    t.modeloTerminal = r.text("MODELOTERMINAL");
    t.habTeclado = r.yes("HAB_TECLADO");
    t.modeloLeitor = r.number("MODELOLEITOR");
    t.funcaoLeitor1 = r.number("FUNCAOLEITOR1");
    t.funcaoLeitor2 = r.number("FUNCAOLEITOR2");
    t.acionamentoLeitor1 = r.number("ACIONAMENTOLEITOR1");
    t.utilizaCofreColetor = r.yes("UTILIZA_COFRE_COLETOR");
    t.liberarInvertido = r.yes("LIBERAR_INVERTIDO");
    t.mensagemOn = r.text("MENSAGEM_ON");
    t.mensagemOff = r.text("MENSAGEM_OFF");
    t.digitosCracha = r.number("DIGITOSCRACHA");
    t.crachaMaster = r.text("CRACHA_MASTER");
    t.sentidoOperacao = r.text("SENTIDO_OPERACAO");
    // A stored 300 arrives as 255 with a problem text, where a plain conversion to a byte would
    // give 44.
    t.tempoAcionamento = r.byte("TEMPO_ACIONAMENTO");
    t.tempoAcionamento2 = r.byte("TEMPO_ACIONAMENTO2");
    t.acessoDedutivo = r.yes("ACESSO_DEDUTIVO");
    t.korvelTatu = r.yes("KORVEL_TATU");
    t.consultarOrvalo = r.yes("CONSULTAR_ORVALO");
    t.operacaoBio = r.text("OPERACAO_BIO");
    t.qtdeDigitaisKorvel = r.number("QTDE_DIGITAIS_KORVEL");
    t.barrasCripto = r.yes("BARRAS_CRIPTO");
    t.dedutivoOffLine = r.yes("DEDUTIVO_OFF_LINE");
    t.tipoBiometria = r.number("TIPO_BIOMETRIA");
    t.habListaOff = r.yes("HAB_LISTA_OFF");
    t.habWebserver = r.byte("HAB_WEBSERVER");
    t.sensorPortaOff = r.byte("SENSOR_PORTA_OFF");
    t.desBuzzer = r.byte("DES_BUZZER");
    t.botaoExtOff = r.byte("BOTAO_EXT_OFF");
    // Replaces whatever the caller's list held; without a list the texts are dropped.
    if (problems) *problems = r.problems();
    return t;
}

}  // namespace zelvar
