#pragma once

#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <optional>

namespace zelvar {

// The general settings (the one row of CONFIGURACOESGERAIS) the server uses, read once
// into values with their defaults, so nothing past the data layer knows a column name.
struct GeneralSettings {
    static constexpr int kOrbitaPortaPadrao = 3570;

    // ORBITA_PORTA: the port the terminals connect to; 3570 when blank or not a port.
    int orbitaPorta = kOrbitaPortaPadrao;
    // PORTACONTROLADOR: the main application's port (the command port is the next one);
    // none when blank or not a port.
    std::optional<int> portaControlador;
    // IPCONTROLADOR: the address (or host name) of the main application; empty when blank.
    QString ipControlador;
    // VERIFICA_COLETA_MEGA: offline tickets are collected unless the column says "N".
    bool verificaColetaMega = true;
    // CAPTURA_CONTINUA: the PC fingerprint reader captures without a request.
    bool capturaContinua = false;
    // VERIFYIMAGEQUALITY: the security level of the PC fingerprint identification, 1
    // (lowest) to 9 (highest); 5 when blank, not a number or outside that range.
    int nivelSegurancaDigital = kNivelSegurancaPadrao;
    static constexpr int kNivelSegurancaPadrao = 5;
    // EXIBE_MONITOR_ANTES_GIRO: none when the database has no such column (older sites),
    // in which case the terminal record keeps its own default.
    std::optional<bool> exibeMonitorAntesGiro;
    // MENSAGEM_BLOQ_NAO_GRATA: the two display lines for an unwelcome person, one after
    // the other; empty keeps the built-in lines.
    QString mensagemBloqNaoGrata;
    // MSGINADIMPLENCIA: the display text for unpaid fees (membership databases).
    QString msgInadimplencia;

    // The settings of one CONFIGURACOESGERAIS row. What cannot be used keeps its default
    // and gets one text in `problems`, naming the column.
    static GeneralSettings fromRecord(const QSqlRecord& record, QStringList* problems = nullptr);
};

}  // namespace zelvar
