#include "model/offline_list.h"

#include <algorithm>

namespace zelvar {

namespace {

QStringList numerosDe(const QList<TUsuarioLista>& cards) {
    QStringList numeros;
    numeros.reserve(cards.size());
    for (const TUsuarioLista& u : cards) numeros << u.Usuario;
    return numeros;
}

}  // namespace

std::shared_ptr<const SharedOfflineList> buildSharedOfflineList(QList<TUsuarioLista> cards,
                                                                int digits) {
    auto list = std::make_shared<SharedOfflineList>();
    const QStringList numeros = numerosDe(cards);
    list->cards = std::move(cards);
    list->digits = digits;
    list->extended = MontarListaAcessoEstendida(numeros, digits);
    for (int p = 0; p < 2; ++p)
        list->packets[size_t(p)] = PacoteListaAcessoEstendida(list->extended.bytes, p);
    list->variable = MontarListaAcessoVariavel(numeros, digits);
    return list;
}

bool encodes(const SharedOfflineList& list, const QList<TUsuarioLista>& cards, int digits) {
    if (list.digits != digits || list.cards.size() != cards.size()) return false;
    if (list.cards.constData() == cards.constData()) return true;
    return std::equal(
        list.cards.begin(), list.cards.end(), cards.begin(),
        [](const TUsuarioLista& a, const TUsuarioLista& b) { return a.Usuario == b.Usuario; });
}

}  // namespace zelvar
