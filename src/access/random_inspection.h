#pragma once

#include <QSqlDatabase>
#include <functional>
#include <memory>
#include <optional>

#include "access/inspection_draw.h"
#include "access/inspection_settings.h"
#include "access/lista_revista.h"

namespace zelvar {

// The people the draw may pick, read from PEDESTRES, DEPARTAMENTOS and the settings row.
class SqlFonteRevista final : public FonteRevista {
  public:
    explicit SqlFonteRevista(std::function<QSqlDatabase()> conexao);
    Candidatos candidatos() override;
    QList<Departamento> departamentos() override;
    std::optional<int> departamentoDe(int codigo) override;

  private:
    std::function<QSqlDatabase()> conexao_;
};

// The random inspection of the access-control database: the hourly draw (TListaRevista),
// the people always searched, the repeat selection within REVISTA_INTERVALO and the
// TBREVISTA row of each selection.
class RandomInspection final : public InspectionDraw {
  public:
    // `semente` seeds the draw (tests); without one it is seeded from the system.
    explicit RandomInspection(std::function<QSqlDatabase()> conexao,
                              std::optional<quint32> semente = std::nullopt);
    ~RandomInspection() override;

    void VerificaRevista(int& Resultado, int CodPedestre, const QString& Sentido,
                         int NumTerminal) override;
    InspectionSignals sinaisRevista() override;

    // VerificaRevista in two halves, for a decision that may still be refused between them
    // (the outside system's answer): whether a granted person is selected, without writing
    // anything (a failure is logged and selects nobody)...
    enum class Selecao {
        Nenhuma,   // passes
        DeNovo,    // selected within REVISTA_INTERVALO: selected again, no new row
        Sorteada,  // drawn now: selected, with a row of its own
    };
    Selecao selecionar(int CodPedestre, const QString& Sentido, int NumTerminal);
    // ...and the TBREVISTA row of a selection drawn now, once it stands.
    void registrarSelecao(int CodPedestre, const QString& Sentido);
    // Whether the settings let anyone be drawn for this direction at this terminal at all
    // (nobody is, without a read, when they do not).
    static bool podeSortear(const InspectionSettings& s, const QString& Sentido, int NumTerminal);
    // The settings read last; none before the first read.
    const std::optional<InspectionSettings>& settings() const { return configs_; }

    // Reads the settings again and lets the next selection make a new draw, so that what
    // the site changed (the percentages, overall or per department) counts from this start
    // of communication. A failed read keeps the settings and the draw in force; when none
    // was ever read, they are read at the next use.
    bool recarregar(QString* erro = nullptr) override;
    // The draw in memory (none before the first selection was asked).
    const TListaRevista* lista() const { return lista_.get(); }

  private:
    const InspectionSettings& configs();
    Selecao sortear(int CodPedestre, const QString& Sentido, int NumTerminal);

    std::function<QSqlDatabase()> conexao_;
    std::optional<quint32> semente_;
    SqlFonteRevista fonte_;
    std::optional<InspectionSettings> configs_;
    std::unique_ptr<TListaRevista> lista_;
};

}  // namespace zelvar
