#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "support/null_access_database.h"

namespace zelvar::test {

// Stands in for the data module when a step or the setup is tested alone: keeps the
// online marks and firmware texts, and answers the offline list it was given.
class RecordingDatabase final : public NullAccessDatabase {
  public:
    void setOnLine(int cod, bool status) override { online.append({cod, status}); }
    void setVersao(int cod, const QString& v) override { versoes.insert(cod, v); }
    int GravaHistoricoTop(const HistoricoPassagem& p) override {
        historico.append(p.cracha);
        return 0;
    }
    quint8 LiberaAcessoPedestre(const LiberaAcessoEntrada& in, LiberaAcessoSaida&) override {
        acessos.append(in.cracha);
        return 0;
    }
    // The badge of every person asked for; nothing stands for a database failure.
    std::optional<QString> getCrachaPedestre(int) override { return crachaPedestre; }
    QList<TUsuarioLista> SelecionarUsuariosOFF(int terminal, bool) override {
        listasPedidas.append(terminal);
        return listaOff;
    }

    QList<QPair<int, bool>> online;
    QMap<int, QString> versoes;
    QList<int> listasPedidas;
    QList<TUsuarioLista> listaOff;
    std::optional<QString> crachaPedestre;
    // The badges decided and recorded, in order.
    QStringList acessos;
    QStringList historico;
};

}  // namespace zelvar::test
