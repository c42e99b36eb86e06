/*
 * Answers from a cache: textos() posts a read to the gateway when the last one is too old, and
 * returns at once with what the shared Read holds. The posted task fills Read under its mutex, so
 * new texts normally show up in a later call.
 */
#include "data/refusal_texts.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSqlDatabase>

#include "common/clock.h"
#include "data/descreve_erro_db.h"
#include "data/lookup_gateway.h"

namespace zelvar {

// What the gateway's thread read, for the loop.
struct RefusalTexts::Read {
    QMutex mutex;
    std::optional<TextosBloqueio::Linhas> linhas;
    std::optional<QString> naoGrata;
};

RefusalTexts::RefusalTexts(LookupGateway& gateway)
    : gateway_(gateway), read_(std::make_shared<Read>()) {}

RefusalTexts::~RefusalTexts() = default;

TextosBloqueio RefusalTexts::textos() {
    const qint64 now = clock().tickMs();
    // Age counts from the queuing, not from the answer: asked at 5000, the next read is due at
    // 65000.
    if (!askedMs_ || now - *askedMs_ >= kValidityMs) {
        // Asked again only once queued: a gateway that is not running yet is asked next time.
        if (gateway_.post([read = read_](const QSqlDatabase& db) {
                // A closed connection returns before Read is touched, so the earlier texts stand.
                if (!db.isOpen()) return false;
                const TextosBloqueio lidos = textosBloqueioFrom(db);
                auto linhas = lidos.bloqueioLinhas();
                auto naoGrata = lidos.mensagemNaoGrata();
                // Locked only after the database work, so textos() never waits for a query.
                QMutexLocker lock(&read->mutex);
                read->linhas = std::move(linhas);
                read->naoGrata = std::move(naoGrata);
                return true;
            }))
            askedMs_ = now;
    }
    std::optional<TextosBloqueio::Linhas> linhas;
    std::optional<QString> naoGrata;
    {
        QMutexLocker lock(&read_->mutex);
        linhas = read_->linhas;
        naoGrata = read_->naoGrata;
    }
    TextosBloqueio t;
    t.bloqueioLinhas = [linhas] { return linhas; };
    t.mensagemNaoGrata = [naoGrata] { return naoGrata; };
    return t;
}

}  // namespace zelvar
