/*
 * Puts state names and firmware reports into short texts for the operator. stateLabel and
 * isFingerprintState first turn the name into its number through numberOf; stateLabel then asks
 * labelOf for the wording, while isFingerprintState tests the number itself. firmwareText stands
 * apart and takes the report to pieces with one regular expression. The name table and that
 * expression are built on first use and kept for the process.
 */
#include "ui/terminal_texts.h"

#include <QHash>
#include <QRegularExpression>

#include "protocol/estados.h"

namespace zelvar {

namespace {

// One label per group of states: the operator wants to know what the terminal is doing
// for the people at it, not which command is on the wire.
QString labelOf(int estado) {
    // States with a label of their own are settled here, before the ranges below are tried, so a
    // case added here takes precedence over a range that holds the same number.
    switch (estado) {
        case ESTADO_CONECTAR:
            return QStringLiteral("Conectando");
        case ESTADO_RECONECTAR:
            return QStringLiteral("Reconectando");
        // Asking and receiving share one label, so the text in the grid stays steady while the two
        // steps alternate.
        case ESTADO_SOLICITAR_VERSAO_FIRMWARE:
        case ESTADO_RECEBER_VERSAO_FIRMWARE:
            return QStringLiteral("Identificando o firmware");
        case ESTADO_ENVIAR_DATA_HORA:
            return QStringLiteral("Acertando o relógio");
        case ESTADO_ENVIAR_CFG_OFFLINE:
        case ESTADO_ENVIAR_CFG_ONLINE:
        case ESTADO_ENVIAR_MSG_PADRAO:
        case ESTADO_CONFIGURAR_ENTRADAS_ONLINE:
        case ESTADO_DEFINICAO_TECLADO:
        case ESTADO_AGUARDAR_DEFINICAO_TECLADO:
        case ESTADO_ENVIAR_MENSAGEM_OFFLINE:
        case ESTADO_ENVIAR_LISTA_HORARIOS:
        case ESTADO_ENVIAR_CONFIGMUD_ONLINE_OFFLINE:
            return QStringLiteral("Configurando");
        case ESTADO_ENVIAR_LISTA_ACESSOS_ESTENDIDA:
        case ESTADO_ENVIAR_LISTA_ACESSOS_VARIAVEL:
            return QStringLiteral("Enviando a lista off-line");
        case ESTADO_COLETA_BILHETES_VEXA_ACESSO:
        case ESTADO_COLETA_BILHETES_VEXA_NET:
        case ESTADO_SOLICITAR_QUANTIDADE_BILHETES_OFF:
        case ESTADO_RECEBER_QUANTIDADE_BILHETES_OFF:
            return QStringLiteral("Coletando bilhetes off-line");
        // The keep-alive, and the PC reader's window of a paired terminal, are part of
        // waiting for the next read.
        case ESTADO_POLLING:
        case ESTADO_ENVIAR_PING_ONLINE:
        case ESTADO_CAPTURA_TATU:
            return QStringLiteral("Aguardando leitura");
        case ESTADO_ESPERA:
            return QStringLiteral("Aguardando o terminal");
        case ESTADO_VALIDAR_ACESSO:
            return QStringLiteral("Validando acesso");
        case ESTADO_BLOQUEAR_ENTRADAS:
            return QStringLiteral("Bloqueando as entradas");
        case ESTADO_LIBERAR_CATRACA:
        case ESTADO_ENVIAR_MSG_ACESSO_LIBERADO:
            return QStringLiteral("Liberando");
        case ESTADO_MONITORAR_GIRO_CATRACA:
            return QStringLiteral("Liberado, aguardando giro");
        // A gate with sensors waits here for reads and watches its sensors between them.
        case ESTADO_MONITORAR_EVENTO_SENSOR:
            return QStringLiteral("Aguardando leitura ou passagem");
        case ESTADO_ENVIAR_MSG_ACESSO_NEGADO:
            return QStringLiteral("Acesso negado");
        case ESTADO_AGUARDA_TEMPO_MENSAGEM:
            return QStringLiteral("Mostrando mensagem");
        case ESTADO_ENVIAR_BIP_CURTO:
        case ESTADO_ENVIO_BIP_LONG:
        case ESTADO_ENVIO_BIP_CURTO:
        case ESTADO_ENVIAR_BIPS:
        case ESTADO_LIGAR_LED_VERMELHO:
        case ESTADO_DESLIGAR_LED_VERMELHO:
        case ESTADO_LIGAR_LED_VERDE:
            return QStringLiteral("Sinalizando");
        case ESTADO_ENVIA_MSG_URNA:
        case ESTADO_ENVIAR_MSG_URNA:
            return QStringLiteral("Recolhendo cartão");
        case ESTADO_MONITORA_URNA:
        case ESTADO_MONITORAR_URNA:
            return QStringLiteral("Aguardando cartão na urna");
        // Switching a relay on and holding it on read the same; switching it off has its own label
        // below.
        case ESTADO_ACIONAR_RELE1:
        case ESTADO_ACIONAR_RELE2:
        case ESTADO_MANTER_RELE1:
        case ESTADO_MANTER_RELE2:
            return QStringLiteral("Relé acionado");
        case ESTADO_DESATIVAR_RELE1:
        case ESTADO_DESATIVAR_RELE2:
            return QStringLiteral("Desligando relé");
        case ESTADO_ENVIAR_MSG_IMPRESSORA:
        case ESTADO_ENVIAR_MSG_IMPRIMINDO:
            return QStringLiteral("Imprimindo");
        case ESTADO_AGUARDAR_RETIRADA_TICKET:
            return QStringLiteral("Aguardando retirada do ticket");
        case ESTADO_REVISTA:
            return QStringLiteral("Selecionado para revista");
        case ESTADO_DIGITAL_RRD:
        case ESTADO_IDENTIFICACAO_RRD:
            return QStringLiteral("Identificando digital");
        // Leaves the switch without a label so that the numeric ranges below get their turn.
        default:
            break;
    }
    // The three ranges include both ends and rely on the numeric order of the state constants. A
    // state inserted between two bounds takes that range's label without any change here, and
    // renumbering the constants can move states in or out.
    if (estado >= ESTADO_SOLICITAR_VERSAO_BIO && estado <= ESTADO_RECEBER_MODELO_BIO6xx)
        return QStringLiteral("Identificando o módulo biométrico");
    if (estado >= ESTADO_SOLICITAR_RESPOSTA_BIO && estado <= ESTADO_VALIDAR_RESPOSTA_BIO)
        return QStringLiteral("Consultando o módulo biométrico");
    if (estado >= ESTADO_TRATAR_LISTA_USUARIO_BIO && estado <= ESTADO_EXCLUIR_TEMPLATE_BD)
        return QStringLiteral("Manutenção de digitais");
    // Empty tells stateLabel that there is no wording for this state.
    return {};
}

// State names back to their numbers: the grid holds names.
int numberOf(const QString& stateName) {
    // Built once by asking nomeEstado for the name of each number from 0 to ESTADO_COUNT - 1, so
    // the table follows that function and needs no list of its own. Should two numbers share a
    // name, the later one would replace the earlier.
    static const QHash<QString, int> numbers = [] {
        QHash<QString, int> h;
        for (int e = 0; e < ESTADO_COUNT; ++e) h.insert(QLatin1String(nomeEstado(e)), e);
        return h;
    }();
    // Numbering starts at 0, so -1 cannot be mistaken for a state in the table.
    return numbers.value(stateName, -1);
}

}  // namespace

// Falls back to the name in two cases: when it has no number, and when its number has no label. A
// state added without a label therefore still shows something in the grid.
QString stateLabel(const QString& stateName) {
    const int estado = numberOf(stateName);
    if (estado < 0) return stateName;
    const QString label = labelOf(estado);
    return label.isEmpty() ? stateName : label;
}

// The range runs from the start of labelOf's first biometric range to the end of its last, so it
// also takes in states numbered between those ranges, whatever their label. The two reader states
// are tested by themselves.
bool isFingerprintState(const QString& stateName) {
    const int e = numberOf(stateName);
    // State 31 is not one: a terminal paired with the PC reader waits for a finger there,
    // in short windows between its polls, and reads as waiting like them.
    return e == ESTADO_DIGITAL_RRD || e == ESTADO_IDENTIFICACAO_RRD ||
           (e >= ESTADO_SOLICITAR_VERSAO_BIO && e <= ESTADO_EXCLUIR_TEMPLATE_BD);
}

QString firmwareText(const QString& description) {
    // Captures the firmware version, the bio version and the model. The version is a run without
    // spaces; the other two are matched lazily, so the blanks around them stay out, and a hyphen
    // inside the bio version does not end it unless "Modelo" and a colon follow. The match is
    // case-sensitive, with "Versao" unaccented in the first place and "Versão" accented in the
    // second.
    static const QRegularExpression shape(QStringLiteral(
        R"(^\s*Versao Vexa\s*:\s*(\S*)\s+Versão Bio\s*:\s*(.*?)\s*-\s*Modelo\s*:\s*(.*?)\s*$)"));
    const QRegularExpressionMatch m = shape.match(description);
    // Any other text is shown whole, without the blanks at its ends.
    if (!m.hasMatch()) return description.trimmed();
    QString text = QStringLiteral("Vexa ") + m.captured(1);
    // Each part may be empty in a report that matches, and its separator is left out with it: with
    // no bio version and no model the result is just "Vexa 5.1.0".
    if (!m.captured(2).isEmpty()) text += QStringLiteral(" · Bio ") + m.captured(2);
    if (!m.captured(3).isEmpty()) text += QStringLiteral(" (%1)").arg(m.captured(3));
    return text;
}

}  // namespace zelvar
