// The data module's part in the fingerprint-template jobs (template_queries.h).

#include "data/dm_top.h"

#include <QSqlDatabase>

#include "common/log_categories.h"

namespace zelvar {

namespace {

// Runs `ler` (which fills the answer, or throws) on the look-up gateway; an answer with
// the reason when the gateway's queue is full.
template <typename Answer, typename Ler>
std::unique_ptr<PendingAnswer<Answer>> naGateway(LookupGateway& buscas, Ler ler,
                                                 std::function<void()> wake) {
    auto lida = std::make_shared<Answer>();
    std::unique_ptr<PendingLookup> busca = buscas.submit(
        [lida, ler](const QSqlDatabase& db) {
            try {
                ler(db, *lida);
                return true;
            } catch (const std::exception& e) {
                lida->error = QString::fromLocal8Bit(e.what());
                return false;
            }
        },
        std::move(wake));
    if (busca) return std::make_unique<GatewayAnswer<Answer>>(std::move(busca), lida);
    Answer recusa;
    recusa.error = QStringLiteral("fila de consultas cheia (%1)").arg(LookupGateway::kMaxQueued);
    return std::make_unique<ReadyAnswer<Answer>>(std::move(recusa));
}

}  // namespace

std::unique_ptr<PendingTemplateList> TDMTop::askTemplateList(TemplateListKind kind, int codTerminal,
                                                             int tipoBio,
                                                             std::function<void()> wake) {
    if (!usarBuscas_ || !buscas_.running()) return nullptr;
    const TemplateColumns colunas = templateColumnsFor(tipoBio);
    return naGateway<TemplateListAnswer>(
        buscas_,
        [kind, codTerminal, colunas](const QSqlDatabase& db, TemplateListAnswer& a) {
            a.templates = kind == TemplateListKind::ToSend
                              ? templatesParaEnviar(db, codTerminal, colunas)
                              : pedestresInativos(db);
        },
        std::move(wake));
}

std::unique_ptr<PendingBiometricTerminals> TDMTop::askBiometricTerminals(
    std::function<void()> wake) {
    if (!usarBuscas_ || !buscas_.running()) return nullptr;
    return naGateway<BiometricTerminalsAnswer>(
        buscas_,
        [](const QSqlDatabase& db, BiometricTerminalsAnswer& a) {
            a.terminals = terminaisBiometricos(db);
        },
        std::move(wake));
}

// The column set derived from tipoBio must match the one used in MarcarDigitalEnviada and
// InserirUsuarioBase. Otherwise a template would be read from one set of columns and marked or
// stored in another.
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
    const auto texto = [codTerminal, t](const QString& erro) {
        return QStringLiteral(
                   "Terminal %1: não foi possível registrar a digital do crachá %2 "
                   "como enviada (ela será enviada de novo): %3")
            .arg(codTerminal)
            .arg(t.Cartao, erro);
    };
    const TemplateColumns colunas = templateColumnsFor(tipoBio);
    // Behind the lists on the look-up gateway, in order, so the next list sees the mark;
    // the loop never waits for the write.
    if (usarBuscas_ && buscas_.post([codTerminal, t, colunas, texto](const QSqlDatabase& db) {
            QString erro;
            if (marcarDigitalEnviada(db, codTerminal, t.Pessoa.toInt(), t, colunas, &erro))
                return true;
            qCWarning(lcData).noquote() << texto(erro);
            return false;
        }))
        return;
    QString erro;
    if (!marcarDigitalEnviada(database(), codTerminal, t.Pessoa.toInt(), t, colunas, &erro))
        log(texto(erro), QtWarningMsg);
}

DigitalRecebida TDMTop::InserirUsuarioBase(int codTerminal, int tipoBio, const TTemplate& t,
                                           const QString& fir) {
    return inserirUsuarioBase(database(), codTerminal, t, templateColumnsFor(tipoBio), fir);
}

}  // namespace zelvar
