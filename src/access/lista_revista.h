#pragma once

#include <QList>
#include <optional>
#include <random>

#include "common/clock.h"

namespace zelvar {

// One drawn list: the people of a department (or of the whole site, -1) drawn for a
// search, or the people always searched.
struct TSorteados {
    int CodDepartamento = -1;
    double Percentual = 0;  // percent
    QList<int> Sorteados;   // pedestrian codes
    // The people marked to be searched always: consulted whatever their department.
    bool Sempre = false;
};

// Where the draw reads the people who may be drawn. Every call may throw on a database
// failure.
class FonteRevista {
  public:
    struct Pessoa {
        int codigo = 0;
        int revista = 0;  // 2: always searched
        std::optional<int> departamento;
    };
    struct Candidatos {
        // Active people not marked "never searched", by code.
        QList<Pessoa> pessoas;
        bool porDepartamento = false;  // revista_por_departamento
        double percentual = 0;         // revista_percentual
    };
    struct Departamento {
        int codigo = 0;
        double percentual = 0;
    };

    virtual ~FonteRevista() = default;
    virtual Candidatos candidatos() = 0;
    virtual QList<Departamento> departamentos() = 0;
    // The person's department; none when the person has none (or is unknown).
    virtual std::optional<int> departamentoDe(int codigo) = 0;
};

// The draw of the people to be searched, made once an hour and kept in memory: a fixed
// share of the active people, overall or per department, plus the people always
// searched.
class TListaRevista {
  public:
    // Makes the first draw at once. `semente` seeds the random source (tests); without one
    // it is seeded from the system's entropy.
    explicit TListaRevista(FonteRevista& fonte, std::optional<quint32> semente = std::nullopt);

    // A new draw. Throws when the people cannot be read (the previous lists are gone).
    void MontarLista();
    // True when the person is in a list that applies to him; a draw older than an hour is
    // made again first. Any failure counts as not drawn.
    bool FoiSorteado(int CodPedestre);

    TDateTime UltimaAtualizacao = 0;
    bool ListaPorDepartamento = false;
    QList<TSorteados> ListaSorteados;

  private:
    FonteRevista& fonte_;
    std::mt19937 gerador_;
};

// How many people of `total` a percentage draws: the product truncated toward zero
// (without the rounding noise of the floating point, so 7 % of 100 is 7).
int quantidadeSorteada(int total, double percentual);

}  // namespace zelvar
