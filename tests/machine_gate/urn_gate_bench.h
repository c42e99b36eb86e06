#pragma once

#include "machine/steps_urn_gate.h"
#include "machine_release/release_bench.h"

namespace zelvar::test {

// The release bench with the urn and gate steps too.
struct UrnGateBench : ReleaseBench {
    UrnGateBench() { registerUrnGateSteps(passos); }

    // A released access waiting for its card or its passage.
    void acessoPendente(const QString& sentido = QStringLiteral("E")) {
        TSolicitacaoAcesso& d = v.DadosAcesso;
        d.Cracha = QStringLiteral("0000000000001011");
        d.CodPedestre = 11;
        d.Tipo_Pedestre = QStringLiteral("V");
        d.Canal_Leitor = Origem_VIA_LEITOR2;
        d.Sentido = sentido;
        d.LiberadoMestre = QStringLiteral("N");
    }
    void bilhete(quint8 origem, quint8 complemento = 0) {
        v.ListaDeBilhetesOnLine.Adicionar(bilheteOnline(origem, complemento));
    }
};

}  // namespace zelvar::test
