/*
 * Draws people for a search by percentage and tells whether a given person was drawn. MontarLista
 * reads the candidates, fills one list for the whole site or one per department, and appends the
 * list of those always searched. FoiSorteado renews lists that are an hour old and then looks
 * through them. The source is held by reference and must outlive the object.
 */
#include "access/lista_revista.h"

#include <cmath>

namespace zelvar {

int quantidadeSorteada(int total, double percentual) {
    if (total <= 0 || !(percentual > 0)) return 0;
    // Rounded down: 5 % of 30 is 1.5 and draws 1. The small addend keeps a result just under a
    // whole number from losing a person.
    const double n = std::floor(double(total) * percentual / 100.0 + 1e-9);
    return int(std::min<double>(n, total));
}

TListaRevista::TListaRevista(FonteRevista& fonte, std::optional<quint32> semente)
    : fonte_(fonte), gerador_(semente ? *semente : std::random_device{}()) {
    MontarLista();
}

void TListaRevista::MontarLista() {
    ListaSorteados.clear();
    const FonteRevista::Candidatos c = fonte_.candidatos();
    ListaPorDepartamento = c.porDepartamento;
    if (!ListaPorDepartamento) {
        ListaSorteados.append({.CodDepartamento = -1, .Percentual = c.percentual, .Sorteados = {}});
    } else {
        for (const FonteRevista::Departamento& d : fonte_.departamentos())
            ListaSorteados.append(
                {.CodDepartamento = d.codigo, .Percentual = d.percentual, .Sorteados = {}});
    }
    for (TSorteados& lista : ListaSorteados) {
        QList<int> restantes;
        for (const FonteRevista::Pessoa& p : c.pessoas)
            if (lista.CodDepartamento <= 0 || p.departamento == lista.CodDepartamento)
                restantes.append(p.codigo);
        const int n = quantidadeSorteada(int(restantes.size()), lista.Percentual);
        // Uniform among those left, nobody twice.
        for (int i = 0; i < n && !restantes.isEmpty(); ++i) {
            // Both bounds are inclusive, hence the -1; takeAt shortens the list, so the range is
            // built anew each turn.
            std::uniform_int_distribution<qsizetype> escolha(0, restantes.size() - 1);
            lista.Sorteados.append(restantes.takeAt(escolha(gerador_)));
        }
    }
    TSorteados sempre;
    sempre.Sempre = true;
    for (const FonteRevista::Pessoa& p : c.pessoas)
        if (p.revista == 2) sempre.Sorteados.append(p.codigo);
    ListaSorteados.append(sempre);
    // Set last: a draw that threw keeps the old time, so the next question tries again.
    UltimaAtualizacao = Now();
}

bool TListaRevista::FoiSorteado(int CodPedestre) {
    try {
        // Whole milliseconds, so that an hour measured in day fractions is an hour.
        if (std::llround((Now() - UltimaAtualizacao) * 86400000.0) >= 3600000) MontarLista();
        // -1 switches off the department filter below, both in whole-site mode and for a person
        // without a department.
        int departamento = -1;
        if (ListaPorDepartamento) departamento = fonte_.departamentoDe(CodPedestre).value_or(-1);
        for (const TSorteados& lista : std::as_const(ListaSorteados)) {
            if (lista.Sorteados.isEmpty()) continue;
            // The people always searched are searched in both modes; a drawn list counts
            // only for its own department.
            if (!lista.Sempre && departamento != -1 && lista.CodDepartamento != departamento)
                continue;
            if (lista.Sorteados.contains(CodPedestre)) return true;
        }
    } catch (...) {
    }
    return false;
}

}  // namespace zelvar
