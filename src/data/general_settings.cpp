/*
 * Converts one settings row into typed values, with RowReader gathering the problems on the way.
 */
#include "data/general_settings.h"

#include "data/row_reader.h"

namespace zelvar {

GeneralSettings GeneralSettings::fromRecord(const QSqlRecord& record, QStringList* problems) {
    RowReader r(record, QStringLiteral("Configurações gerais"));
    GeneralSettings s;
    s.orbitaPorta = r.number("ORBITA_PORTA", kOrbitaPortaPadrao, 0, 65535);
    s.portaControlador = r.optionalNumber("PORTACONTROLADOR", 0, 65535);
    s.ipControlador = r.text("IPCONTROLADOR").trimmed();
    // Only "N" turns this off: a blank column gives true, and "N " gives false after trimming.
    s.verificaColetaMega = r.text("VERIFICA_COLETA_MEGA").trimmed() != QLatin1String("N");
    s.capturaContinua = r.yes("CAPTURA_CONTINUA");
    s.nivelSegurancaDigital = r.number("VERIFYIMAGEQUALITY", kNivelSegurancaPadrao, 1, 9);
    // Without the column the optional stays empty, which differs from a stored no.
    if (r.has("EXIBE_MONITOR_ANTES_GIRO"))
        s.exibeMonitorAntesGiro = r.yes("EXIBE_MONITOR_ANTES_GIRO");
    s.mensagemBloqNaoGrata = r.text("MENSAGEM_BLOQ_NAO_GRATA");
    s.msgInadimplencia = r.text("MSGINADIMPLENCIA");
    if (problems) *problems = r.problems();
    return s;
}

}  // namespace zelvar
