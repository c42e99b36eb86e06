/*
 * Collects the numbers that senders and decoders share, all fixed at compile time. A request pairs
 * a command byte from CMD with a size from TAM, while an online ticket is read through its origin
 * and complement codes together. The remaining groups are setting values and return codes, each
 * with its own numbering, so a number has meaning only within its group. Some names share a value
 * even inside one group, so a number cannot always be turned back into a single name.
 */
#pragma once

#include <QtGlobal>

// The vocabulary of the terminal protocol: command bytes, sizes, ticket codes, actuation
// kinds, reader types, configuration codes and the state numbers of the per-terminal state
// machine. Every sender and decoder takes its numbers from here.

#include "protocol/estados.h"

namespace zelvar {

// Command byte of every request to a terminal. Two pairs share a value: the release of a
// direction and the packet of the same direction are the same command on the wire.
struct CMD {
    // Commands are single bytes, so a new one has to fit in 0 to 255.
    static constexpr quint8 CMD_ACIONAR_RELE1 = 1;
    static constexpr quint8 CMD_ACIONAR_RELE2 = 2;
    static constexpr quint8 CMD_MANTER_RELE1_ACIONADO = 4;
    static constexpr quint8 CMD_MANTER_RELE2_ACIONADO = 5;
    static constexpr quint8 CMD_DESATIVAR_RELE1 = 6;
    static constexpr quint8 CMD_DESATIVAR_RELE2 = 7;
    static constexpr quint8 CMD_ACIONAR_BIP_CURTO = 8;
    static constexpr quint8 CMD_ACIONAR_BIP_LONGO = 9;
    // Shares 23 with CMD_ENVIAR_PACOTE_CATRACA_SENTIDO1, as 24 is shared for the other direction.
    // A switch that lists both names of a pair does not compile, because its case labels repeat.
    static constexpr quint8 CMD_LIBERA_CATRACA_SENTIDO1 = 23;
    static constexpr quint8 CMD_LIBERA_CATRACA_SENTIDO2 = 24;
    static constexpr quint8 CMD_ACIONAR_LED_VERDE = 14;
    static constexpr quint8 CMD_DESLIGAR_LUZ_VERDE = 15;
    // Unlike the single directions, the two-way release (16) and the two-way packet (25) are
    // different commands and cannot stand in for each other.
    static constexpr quint8 CMD_LIBERA_CATRACA_DOIS_SENTIDOS = 16;
    static constexpr quint8 CMD_ENVIAR_PACOTE_CATRACA_SENTIDO1 = 23;
    static constexpr quint8 CMD_ENVIAR_PACOTE_CATRACA_SENTIDO2 = 24;
    static constexpr quint8 CMD_ENVIAR_PACOTE_CATRACA_DOIS_SENTIDOS = 25;
    static constexpr quint8 CMD_PING_ONLINE = 26;
    static constexpr quint8 CMD_ACIONAR_LED_VERMELHO = 27;
    static constexpr quint8 CMD_DESLIGAR_LED_VERMELHO = 28;
    static constexpr quint8 CMD_CONFIGURACAO = 100;
    static constexpr quint8 CMD_MENSAGEM_PADRAO = 104;
    static constexpr quint8 CMD_MENSAGENS_PADRAO_ONOFF = 106;
    static constexpr quint8 CMD_FORMAS_ENTRADA = 107;
    static constexpr quint8 CMD_ENVIAR_MSG_IMPRESSORA_00 = 109;
    static constexpr quint8 CMD_ENVIAR_LISTA_ACESSO = 110;
    static constexpr quint8 CMD_ENVIAR_LISTA_HORARIO = 111;
    static constexpr quint8 CMD_CONFIGURACAO_MUDANCA_ON_OFF = 114;
    static constexpr quint8 CMD_ENVIAR_LISTA_ACESSO_VARIAVEL = 115;
    static constexpr quint8 CMD_ENVIAR_HORARIOS_SEGUNDOS = 117;
    static constexpr quint8 CMD_ENVIAR_LISTA_SEM_DIGITAL = 124;
    static constexpr quint8 CMD_ENVIAR_MSG_IMPRESSORA_FF = 127;
    static constexpr quint8 CMD_ENVIAR_LISTA_SEM_DIGITAL_VEXA_ACESSO = 129;
    static constexpr quint8 CMD_MENSAGENS_APRESENTACAO_EVENTOS_MUDANCA = 134;
    static constexpr quint8 CMD_ENVIAR_LISTA_VEXA_ACESSO = 136;
    static constexpr quint8 CMD_STATUS_SENSOR = 208;
    static constexpr quint8 CMD_RECEBER_HORARIOS_SEGUNDOS = 217;
    static constexpr quint8 CMD_RECEBER_QUANTIDADE_BILHETES_OFF = 235;
    static constexpr quint8 CMD_RECEBER_VERSAO_FIRMWARE = 250;
    // The fingerprint requests keep a fixed distance between sending and receiving: 120 pairs with
    // 220, and 140 with 240 for the 6xx form. The two forms also differ in size, 17 bytes against
    // 18 in TAM, so command and size must be chosen from the same form.
    static constexpr quint8 CMD_ENVIAR_REQUISICAO_BIO = 120;
    static constexpr quint8 CMD_ENVIAR_REQUISICAO_BIO6xx = 140;
    static constexpr quint8 CMD_RECEBER_REQUISICAO_BIO = 220;
    static constexpr quint8 CMD_RECEBER_REQUISICAO_BIO6xx = 240;
    // Including and requesting a template follow the same distance of 100: 121 with 221 for the
    // emulated kind, 131 with 231 for the other.
    static constexpr quint8 CMD_INCLUIR_DIGITAL = 121;
    static constexpr quint8 CMD_INCLUIR_DIGITAL_NAO_EMULADO = 131;
    static constexpr quint8 CMD_SOLICITAR_LISTA_DIGITAL = 222;
    static constexpr quint8 CMD_SOLICITAR_DIGITAL_EMULADO = 221;
    static constexpr quint8 CMD_SOLICITAR_DIGITAL_NAO_EMULADO = 231;
    static constexpr quint8 CMD_SOLICITAR_CONFIGURACOES = 200;
    static constexpr quint8 CMD_SOLICITAR_INFORMACOES = 218;
};

// The polling step asks for pending events with this literal command and reply size.
inline constexpr quint8 CMD_POLLING_EVENTOS = 223;
// A byte count, not a command, despite standing next to one; 404 would not fit in the quint8 used
// for commands.
inline constexpr qint32 TCMD_POLLING_EVENTOS = 404;

// Sizes in bytes: the expected reply of a receive request, or the data (or list buffer)
// size of a send request.
struct TAM {
    // Equals the length of ConfigBlock, so the two must change together.
    static constexpr qint32 TCMD_CONFIGURACAO = 50;
    // One 32-byte display block plus the closing byte.
    static constexpr qint32 TCMD_MENSAGEM_PADRAO = 33;
    // Thirteen display blocks of 32 bytes, the length MontarMensagensOffline builds. Adding a
    // block there without changing this size would make them disagree.
    static constexpr qint32 TCMD_MENSAGENS_PADRAO_ONOFF = 416;
    // Eight parameters and two display blocks: 8 + 2 * 32 = 72.
    static constexpr qint32 TCMD_CONFIGURACAO_MUDANCA_ON_OFF = 72;
    // Matches the five-byte arrays of both MontarFormasEntradaOnline and MontarBloqueioEntradas.
    static constexpr qint32 TCMD_FORMAS_ENTRADA = 5;
    static constexpr qint32 TCMD_ENVIAR_LISTA_ACESSO = 45000;
    // One byte less than TCMD_LISTA_VEXA_ACESSO_PACK, and the largest size an unsigned 16-bit
    // field can hold.
    static constexpr qint32 TCMD_ENVIAR_LISTA_ACESSO_VARIAVEL = 65535;
    // Exactly two packs of TCMD_LISTA_VEXA_ACESSO_PACK (2 * 65536). Sizes like this are why the
    // group is qint32: a 16-bit variable would lose them.
    static constexpr qint32 TCMD_ENVIAR_LISTA_VEXA_ACESSO = 131072;
    // Six bytes, the same as DataHoraTerminal; the matching receive size below is also six.
    static constexpr qint32 TCMD_ENVIAR_HORARIOS_SEGUNDOS = 6;
    static constexpr qint32 TCMD_MENSAGENS_APRESENTACAO_EVENTOS_MUDANCA = 77;
    static constexpr qint32 TCMD_LISTA_VEXA_ACESSO_PACK = 65536;
    static constexpr qint32 TCMD_STATUS_SENSOR = 3;
    static constexpr qint32 TCMD_RECEBER_HORARIOS_SEGUNDOS = 6;
    static constexpr qint32 TCMD_RECEBER_QUANTIDADE_BILHETES_OFF = 2;
    static constexpr qint32 TCMD_RECEBER_VERSAO_FIRMWARE = 16;
    static constexpr qint32 TCMD_ENVIAR_REQUISICAO_BIO = 17;
    static constexpr qint32 TCMD_RECEBER_REQUISICAO_BIO = 17;
    static constexpr qint32 TCMD_ENVIAR_REQUISICAO_BIO6xx = 18;
    static constexpr qint32 TCMD_RECEBER_REQUISICAO_BIO6xx = 18;
    static constexpr qint32 TCMD_RECEBER_BILHETE_OFF = 16;
    static constexpr qint32 TCMD_TEMPLATE_EMULADO = 844;
    // Template sizes depend on both the suffix and the number of users. Two users do not take
    // twice the space of one: LN goes from 472 to 876, LC from 876 to 1072. Since 876 is both two
    // LN users and one LC user, the length alone does not tell which template arrived. The names
    // without a suffix repeat the LN sizes.
    static constexpr qint32 TCMD_TEMPLATE_NAO_EMULADO_UM_USUARIOLN = 472;
    static constexpr qint32 TCMD_TEMPLATE_NAO_EMULADO_DOIS_USUARIOSLN = 876;
    static constexpr qint32 TCMD_TEMPLATE_NAO_EMULADO_UM_USUARIOLC = 876;
    static constexpr qint32 TCMD_TEMPLATE_NAO_EMULADO_DOIS_USUARIOSLC = 1072;
    static constexpr qint32 TCMD_TEMPLATE_NAO_EMULADO_UM_USUARIO = 472;
    static constexpr qint32 TCMD_TEMPLATE_NAO_EMULADO_DOIS_USUARIOS = 876;
    static constexpr qint32 TCMD_MSG_IMPRESSORA = 255;
    static constexpr qint32 TCMD_ENVIAR_LISTA_HORARIOS = 5600;
    static constexpr qint32 TCMD_LISTA_SEM_DIGITAL = 1251;
    static constexpr qint32 TCMD_LISTA_SEM_DIGITAL_VEXA_ACESSO = 64002;
};

// The acknowledgement answer, the only one sent as a response.
inline constexpr quint8 CnsACK = 6;

// Ticket origin codes (byte 2 of an online ticket). Origin 18, the fingerprint-template
// event, has no name.
inline constexpr quint8 Origem_VIA_TECLADO = 1;
// Origins and complements overlap in value, so the byte position decides the meaning: 7 is the urn
// as an origin but ASCII as a complement.
inline constexpr quint8 Origem_VIA_LEITOR1 = 2;
inline constexpr quint8 Origem_VIA_LEITOR2 = 3;
inline constexpr quint8 Origem_SENSOR_DA_CATRACA = 4;
inline constexpr quint8 Origem_FIM_DE_TEMPO_DE_ACIONAMENTO = 5;
inline constexpr quint8 Origem_GIRO_DA_CATRACA_KORVEL = 6;
inline constexpr quint8 Origem_URNA = 7;
inline constexpr quint8 Origem_EVENTO_SENSOR1 = 8;
inline constexpr quint8 Origem_EVENTO_SENSOR2 = 9;
inline constexpr quint8 Origem_EVENTO_SENSOR3 = 10;
// The numbering jumps from 10 to 12, so a range test over the origins would also admit 11, which
// has no name here.
inline constexpr quint8 Origem_SENSOR_BIOMETRICO = 12;
inline constexpr quint8 Origem_REQUISICAO_BIOMETRICA = 13;

// Ticket complement codes (byte 3 of an online ticket).
inline constexpr quint8 Complemento_SAIDA = 0;
// Entry is 1 and exit is 0 here, whereas the reader directions below use 1 and 2. Zero is
// therefore a real answer and must not be taken for a missing complement.
inline constexpr quint8 Complemento_ENTRADA = 1;
inline constexpr quint8 Complemento_ASCII = 7;
inline constexpr quint8 Complemento_Bio = 13;
inline constexpr quint8 Complemento_CONFIRMA_VIA_TECLADO = 35;
inline constexpr quint8 Complemento_SENSOR_PRESENCA_DEDO = 37;
inline constexpr quint8 Complemento_ANULA_VIA_TECLADO = 42;
inline constexpr quint8 Complemento_TECLA_FUNCAO = 65;
inline constexpr quint8 Complemento_TECLA_ENTRADA = 66;
inline constexpr quint8 Complemento_TECLA_SAIDA = 67;
inline constexpr quint8 Complemento_INSERIU_TODOS_OS_DIG_DISPONIVEIS_NO_TECLADO = 255;

// What a terminal drives (terminal setting and TVexa::AcionamentoIndex).
inline constexpr int Acionamento_Coletor = 0;
// These values resemble the FncAcionamento relay functions, but the two lists are not
// interchangeable: 10 is the urn turnstile here and has no relay function.
inline constexpr int Acionamento_Catraca_Entrada_E_Saida = 1;
inline constexpr int Acionamento_Catraca_Entrada = 2;
inline constexpr int Acionamento_Catraca_Saida = 3;
inline constexpr int Acionamento_Sirene = 4;
inline constexpr int Acionamento_Revista = 5;
inline constexpr int Acionamento_Catraca_Saida_Liberada = 6;
inline constexpr int Acionamento_Catraca_Entrada_Liberada = 7;
inline constexpr int Acionamento_Catraca_Liberada_2_Sentidos = 8;
inline constexpr int Acionamento_Catraca_Sentido_Giro = 9;
inline constexpr int Acionamento_Catraca_Urna = 10;
inline constexpr int Acionamento_Cancela = 11;
inline constexpr int Acionamento_Torniquete = 12;
// Same value as Acionamento_Torniquete, so a stored 12 does not tell the two apart and code
// testing one name also matches the other.
inline constexpr int Acionamento_Coletor_Urna = 12;
// Stands far outside the run of 0 to 12; a table indexed by these values must check its bounds.
inline constexpr int Acionamento_Coletor2 = 30;

// Reader types (terminal setting and TVexa::PadraoCartao).
inline constexpr int TpLeitor_CODIGO_DE_BARRAS = 0;
inline constexpr int TpLeitor_MAGNETICO = 1;
inline constexpr int TpLeitor_PROXIMIDADE_ABATRACK2 = 2;
inline constexpr int TpLeitor_WIEGAND = 3;
inline constexpr int TpLeitor_PROXIMIDADE_SMART_CARD_SERIAL = 4;
inline constexpr int TpLeitor_CODIGO_BARRAS_SERIAL = 5;
inline constexpr int TpLeitor_WIEGAND_FC_SEM_ZERO = 6;
// Second name for 6; comparing with either name gives the same result.
inline constexpr int TpLeitor_PROXIMIDADE_WIEGAND_FC_SEM_ZERO = 6;
inline constexpr int TpLeitor_BARRAS_PROX_QRCODE = 7;

// Relay functions of the configuration block.
inline constexpr quint8 FncAcionamento_NAO_UTILIZADO = 0;
inline constexpr quint8 FncAcionamento_ACIONA_REGISTRO_ENTRADA_OU_SAIDA = 1;
inline constexpr quint8 FncAcionamento_ACIONA_REGISTRO_ENTRADA = 2;
inline constexpr quint8 FncAcionamento_ACIONA_REGISTRO_SAIDA = 3;
inline constexpr quint8 FncAcionamento_CONECTADO_SIRENE = 4;
inline constexpr quint8 FncAcionamento_REVISTA_USUARIOS = 5;
inline constexpr quint8 FncAcionamento_CATRACA_SAIDA_LIBERADA = 6;
inline constexpr quint8 FncAcionamento_CATRACA_ENTRADA_LIBERADA = 7;
inline constexpr quint8 FncAcionamento_CATRACA_LIBERADA_DOIS_SENTIDOS = 8;
inline constexpr quint8 FncAcionamento_CATRACA_LIBERADA_DOIS_SENTIDOS_MARCACAO_REGISTRO = 9;

// Reader directions of the configuration block.
inline constexpr quint8 ConfigLeitor_DESATIVADO = 0;
inline constexpr quint8 ConfigLeitor_ENTRADA = 1;
inline constexpr quint8 ConfigLeitor_SAIDA = 2;
inline constexpr quint8 ConfigLeitor_ENTRADA_SAIDA = 3;
inline constexpr quint8 ConfigLeitor_ENTRADA_SAIDA_INVERTIDA = 4;

// Operating mode announced in the configuration block.
inline constexpr quint8 MODO_OFF_LINE = 0;
inline constexpr quint8 MODO_ON_LINE = 1;

// What a terminal does with a card missing from its offline list.
struct TPListaAcesso {
    // The choices start at 1, so zero names neither of them and the field has to be set
    // explicitly.
    static constexpr quint8 CARTAO_N_CADASTRADO_SEM_ACESSO = 1;
    static constexpr quint8 CARTAO_N_CADASTRADO_TEM_ACESSO = 2;
};

// Reader directions kept in TVexa::ValorLeitor1 / ValorLeitor2.
struct ValorLeitor {
    // Values 1 to 3 select the direction bits in formasEntrada. That function also compares
    // ValorLeitor1 with a literal 4, which has no name in this group.
    static constexpr int DESATIVADO = 0;
    static constexpr int SOMENTE_ENTRADA = 1;
    static constexpr int SOMENTE_SAIDA = 2;
    static constexpr int ENTRADA_SAIDA = 3;
};

// Return codes of the fingerprint module.
inline constexpr quint8 RET_BIO_PROCESSANDO = 0;
inline constexpr quint8 RET_BIO_SUCESSO = 1;
inline constexpr quint8 RET_BIO_FALHA_CMD = 2;
inline constexpr quint8 RET_BIO_NAO_MODO_MASTER = 3;
inline constexpr quint8 RET_BIO_USUARIO_JA_CADASTRADA = 4;
inline constexpr quint8 RET_BIO_USUARIO_NAO_CADASTRADO = 5;
inline constexpr quint8 RET_BIO_BASE_CHEIA = 6;
inline constexpr quint8 RET_BIO_TIMEOUT_COM = 7;
// The list has gaps, such as 8 and 10 to 13, so a decoder needs a fallback for codes without a
// name.
inline constexpr quint8 RET_BIO_PARAMETRO_INVALIDO = 9;
inline constexpr quint8 RET_BIO_DEDOS_DIFERENTES = 14;
inline constexpr quint8 RET_BIO_TEMPLATE_INVALIDO = 22;
inline constexpr quint8 RET_BIO_REQ_DESCONHECIDA = 251;
inline constexpr quint8 RET_BIO_REQ_INVALIDA = 252;
inline constexpr quint8 RET_BIO_ERRO1_COM = 253;
inline constexpr quint8 RET_BIO_ERRO2_COM = 254;

}  // namespace zelvar
