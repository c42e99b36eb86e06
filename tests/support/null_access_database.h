#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "data/access_database.h"

namespace zelvar::test {

// The data module with nothing behind it: every call succeeds and answers "nothing",
// "no" or 0. A test's stand-in derives from it and overrides only what its test watches
// or scripts.
class NullAccessDatabase : public AccessDatabase {
  public:
    void setOnLine(int, bool) override {}
    void setVersao(int, const QString&) override {}
    int GravaHistoricoTop(const HistoricoPassagem&) override { return 0; }
    quint8 LiberaAcessoPedestre(const LiberaAcessoEntrada&, LiberaAcessoSaida&) override {
        return 0;
    }
    bool LiberacaoAgendamento(int&, int) override { return false; }
    bool ChecaDesabilitarCracha(const QString&) override { return false; }
    std::optional<int> RetornaCodigoPedestreFromCracha(const QString&) override { return {}; }
    std::optional<QString> getCrachaPedestre(int) override { return {}; }
    QList<TUsuarioLista> SelecionarUsuariosOFF(int, bool) override { return {}; }
    bool UsaTatuVeridact() override { return false; }
    QString DescreveErro(quint16) override { return {}; }
    bool bloquearRepetidos() const override { return false; }
    std::optional<GeneralSettings> Configuracoes(bool) override { return {}; }
    QList<TerminalRow> PesquisaTerminais() override { return {}; }
};

}  // namespace zelvar::test
