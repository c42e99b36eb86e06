// The data module's part in the fingerprint-template jobs (template_queries.h).

#include "data/dm_top.h"

#include <QSqlDatabase>

#include "common/log_categories.h"

namespace zelvar {

namespace {

// A list read on the look-up gateway: its answer once the gateway's work has run.
class ListaNoGateway final : public PendingTemplateList {
  public:
    ListaNoGateway(std::unique_ptr<PendingLookup> busca, std::shared_ptr<TemplateListAnswer> lida)
        : busca_(std::move(busca)), lida_(std::move(lida)) {}
    std::optional<TemplateListAnswer> answer() const override {
        if (!busca_->done()) return std::nullopt;
        return *lida_;
    }

  private:
    std::unique_ptr<PendingLookup> busca_;
    std::shared_ptr<TemplateListAnswer> lida_;
};

// A list answered the moment it was asked.
class ListaPronta final : public PendingTemplateList {
  public:
    explicit ListaPronta(TemplateListAnswer a) : a_(std::move(a)) {}
    std::optional<TemplateListAnswer> answer() const override { return a_; }

  private:
    TemplateListAnswer a_;
};

}  // namespace

std::unique_ptr<PendingTemplateList> TDMTop::askTemplateList(TemplateListKind kind, int codTerminal,
                                                             int tipoBio,
                                                             std::function<void()> wake) {
    if (!usarBuscas_ || !buscas_.running()) return nullptr;
    auto lida = std::make_shared<TemplateListAnswer>();
    const TemplateColumns colunas = templateColumnsFor(tipoBio);
    std::unique_ptr<PendingLookup> busca = buscas_.submit(
        [lida, kind, codTerminal, colunas](const QSqlDatabase& db) {
            try {
                lida->templates = kind == TemplateListKind::ToSend
                                      ? templatesParaEnviar(db, codTerminal, colunas)
                                      : pedestresInativos(db);
                return true;
            } catch (const std::exception& e) {
                lida->error = QString::fromLocal8Bit(e.what());
                return false;
            }
        },
        std::move(wake));
    if (!busca) {
        // Too much asked already: answered at once, as a list the database could not give.
        TemplateListAnswer recusa;
        recusa.error =
            QStringLiteral("fila de consultas cheia (%1)").arg(LookupGateway::kMaxQueued);
        return std::make_unique<ListaPronta>(std::move(recusa));
    }
    return std::make_unique<ListaNoGateway>(std::move(busca), std::move(lida));
}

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
        log(texto(erro));
}

DigitalRecebida TDMTop::InserirUsuarioBase(int codTerminal, int tipoBio, const TTemplate& t,
                                           const QString& fir) {
    return inserirUsuarioBase(database(), codTerminal, t, templateColumnsFor(tipoBio), fir);
}

}  // namespace zelvar
