// The data module's part in the fingerprint-template jobs (template_queries.h).

#include "data/dm_top.h"

namespace zelvar {

QList<TTemplate> TDMTop::MontaListaTemplates(int codTerminal, int tipoBio) {
    return templatesParaEnviar(database(), codTerminal, templateColumnsFor(tipoBio));
}

QList<TTemplate> TDMTop::PedestresInativos() {
    return pedestresInativos(database());
}

QList<int> TDMTop::TerminaisBiometricos() {
    return terminaisBiometricos(database());
}

void TDMTop::MarcarDigitalEnviada(int codTerminal, int tipoBio, const TTemplate& t) {
    QString erro;
    if (!marcarDigitalEnviada(database(), codTerminal, t.Pessoa.toInt(), t,
                              templateColumnsFor(tipoBio), &erro))
        log(QStringLiteral("Terminal %1: não foi possível registrar a digital do crachá %2 "
                           "como enviada (ela será enviada de novo): %3")
                .arg(codTerminal)
                .arg(t.Cartao, erro),
            QtWarningMsg);
}

DigitalRecebida TDMTop::InserirUsuarioBase(int codTerminal, int tipoBio, const TTemplate& t,
                                           const QString& fir) {
    return inserirUsuarioBase(database(), codTerminal, t, templateColumnsFor(tipoBio), fir);
}

}  // namespace zelvar
