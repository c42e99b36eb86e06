#pragma once

#include <QSqlRecord>
#include <QString>
#include <QStringList>

namespace zelvar {

// One row of the terminal query (TERMINAIS in operation), as the terminal set-up and the
// link use it. Yes/no columns hold "S" for yes; numbers are 0 when null; texts are empty
// when null and lose their trailing blanks.
struct TerminalRow {
    int codTerminal = 0;               // CODTERMINAL
    QString software;                  // SOFTWARE
    QString enderecoIp;                // ENDERECOIP, blanks removed on both sides
    QString modeloTerminal;            // MODELOTERMINAL
    bool habTeclado = false;           // HAB_TECLADO
    int modeloLeitor = 0;              // MODELOLEITOR
    int funcaoLeitor1 = 0;             // FUNCAOLEITOR1
    int funcaoLeitor2 = 0;             // FUNCAOLEITOR2
    int acionamentoLeitor1 = 0;        // ACIONAMENTOLEITOR1
    bool utilizaCofreColetor = false;  // UTILIZA_COFRE_COLETOR
    bool liberarInvertido = false;     // LIBERAR_INVERTIDO
    QString mensagemOn;                // MENSAGEM_ON
    QString mensagemOff;               // MENSAGEM_OFF
    int digitosCracha = 0;             // DIGITOSCRACHA
    QString crachaMaster;              // CRACHA_MASTER
    QString sentidoOperacao;           // SENTIDO_OPERACAO
    quint8 tempoAcionamento = 0;       // TEMPO_ACIONAMENTO, seconds of relay 1
    quint8 tempoAcionamento2 = 0;      // TEMPO_ACIONAMENTO2, seconds of relay 2
    bool acessoDedutivo = false;       // ACESSO_DEDUTIVO
    bool korvelTatu = false;           // KORVEL_TATU: fingerprints read on the PC
    bool consultarOrvalo = false;      // CONSULTAR_ORVALO
    QString operacaoBio;               // OPERACAO_BIO: "1:1" is verification
    int qtdeDigitaisKorvel = 0;        // QTDE_DIGITAIS_KORVEL
    bool barrasCripto = false;         // BARRAS_CRIPTO
    bool dedutivoOffLine = false;      // DEDUTIVO_OFF_LINE
    int tipoBiometria = 0;             // TIPO_BIOMETRIA
    bool habListaOff = false;          // HAB_LISTA_OFF
    quint8 habWebserver = 0;           // HAB_WEBSERVER: queue capacity of a collector
    quint8 sensorPortaOff = 0;         // SENSOR_PORTA_OFF: relay logic of a collector
    quint8 desBuzzer = 0;              // DES_BUZZER
    quint8 botaoExtOff = 0;            // BOTAO_EXT_OFF

    // The row of one terminal. What cannot be used keeps its default and gets one text
    // in `problems`, naming the terminal and the column.
    static TerminalRow fromRecord(const QSqlRecord& record, QStringList* problems = nullptr);
};

}  // namespace zelvar
