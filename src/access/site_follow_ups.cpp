#include "access/site_follow_ups.h"

#include <QMutex>
#include <QMutexLocker>

#include "access/dm_msg.h"
#include "access/inspection_settings.h"
#include "access/orvalo.h"
#include "access/random_inspection.h"
#include "common/clock.h"
#include "common/log_categories.h"
#include "data/db_helpers.h"
#include "data/lookup_gateway.h"

namespace zelvar {

// The readers, on the gateway's thread; and what the loop sees of them, behind a lock.
struct SiteFollowUps::Readers {
    Readers(LookupGateway& gateway, std::optional<quint32> seed)
        : connection([&gateway] { return gateway.connection(); }),
          inspection(connection, seed),
          messages(connection),
          orvalo(connection) {}

    // The gateway's thread only.
    std::function<QSqlDatabase()> connection;
    qint64 checkedMs = -1;
    RandomInspection inspection;
    TDMMsg messages;
    OrvaloAuthorization orvalo;

    // Copies for the loop, taken on the gateway's thread after each use.
    mutable QMutex mutex;
    InspectionSignals signalsSeen;
    std::optional<InspectionSettings> inspectionSeen;
    std::optional<OrvaloSettings> orvaloSeen;
    std::shared_ptr<const TDMMsg::Retrato> messagesSeen;

    void publish() {
        const InspectionSignals s = inspection.sinaisRevista();
        QMutexLocker lock(&mutex);
        signalsSeen = s;
        inspectionSeen = inspection.settings();
        orvaloSeen = orvalo.configs();
        messagesSeen = messages.ultimoRetrato();
    }

    // The answer the copies give without a read: no outside question, nobody the settings
    // let be drawn, and the message of a snapshot still valid. None when a read is needed.
    std::optional<FollowUpAnswer> fromCopies(const FollowUpRequest& r) const {
        if (r.askExternal) return std::nullopt;
        QMutexLocker lock(&mutex);
        if (r.drawInspection && (!inspectionSeen || RandomInspection::podeSortear(
                                                        *inspectionSeen, r.direction, r.terminal)))
            return std::nullopt;
        FollowUpAnswer answer;
        if (r.personalMessage) {
            if (!messagesSeen) return std::nullopt;
            std::optional<QString> m =
                TDMMsg::mensagemDoRetrato(*messagesSeen, r.badge, r.membership,
                                          clock().nowDateTime().date(), clock().tickMs());
            if (!m) return std::nullopt;
            answer.message = std::move(*m);
        }
        return answer;
    }

    // Whether the connection still answers after a use whose failures the readers logged
    // themselves (and swallowed), asked at most once a second: a connection found lost is
    // opened again before the next look-up.
    bool stillAnswers(const QSqlDatabase& db) {
        if (!db.isOpen()) return false;
        const qint64 now = clock().tickMs();
        if (checkedMs >= 0 && now - checkedMs < 1000) return true;
        checkedMs = now;
        return databaseAnswers(db);
    }

    // The loop's thread only.
    LogSink log;
    bool late = false;
};

// The inspection as the loop's steps see it: the draw is made by the follow-up request.
class SiteFollowUps::Inspection final : public InspectionDraw {
  public:
    explicit Inspection(SiteFollowUps& owner) : owner_(owner) {}
    void VerificaRevista(int&, int, const QString&, int) override {}
    InspectionSignals sinaisRevista() override {
        QMutexLocker lock(&owner_.readers_->mutex);
        return owner_.readers_->signalsSeen;
    }
    bool recarregar(QString*) override {
        owner_.reload(true);
        return true;
    }

  private:
    SiteFollowUps& owner_;
};

// The outside system as the loop's steps see it: asked through the follow-up request.
class SiteFollowUps::External final : public ExternalAuthorization {
  public:
    explicit External(SiteFollowUps& owner) : owner_(owner) {}
    std::unique_ptr<ExternalQuery> VerificaAcesso(int, int, std::function<void()>) override {
        return nullptr;
    }
    bool recarregar(QString*) override {
        owner_.reload(false);
        return true;
    }

  private:
    SiteFollowUps& owner_;
};

SiteFollowUps::SiteFollowUps(LookupGateway& gateway, LogSink log, std::optional<quint32> seed)
    : gateway_(gateway),
      log_(std::move(log)),
      readers_(std::make_shared<Readers>(gateway, seed)),
      inspection_(std::make_unique<Inspection>(*this)),
      external_(std::make_unique<External>(*this)) {
    readers_->log = log_;
}

SiteFollowUps::~SiteFollowUps() = default;

InspectionDraw& SiteFollowUps::inspection() {
    return *inspection_;
}

ExternalAuthorization& SiteFollowUps::externalAuthorization() {
    return *external_;
}

void SiteFollowUps::reload(bool inspection) {
    gateway_.post([readers = readers_, inspection](const QSqlDatabase& db) {
        QString why;
        const bool ok =
            inspection ? readers->inspection.recarregar(&why) : readers->orvalo.recarregar(&why);
        if (!ok)
            qCWarning(lcData).noquote()
                << QStringLiteral(
                       "Não foi possível reler as configurações %1: %2 (ficam as "
                       "lidas antes).")
                       .arg(inspection ? QStringLiteral("da revista") : QStringLiteral("do Orvalo"),
                            why);
        readers->publish();
        return ok || readers->stillAnswers(db);
    });
}

std::unique_ptr<PendingFollowUp> SiteFollowUps::ask(const FollowUpRequest& request,
                                                    std::function<void()> wake) {
    // Most releases need no read: the settings rule the draw out and the messages of the
    // day are at hand. Only the others cross to the gateway's thread.
    if (std::optional<FollowUpAnswer> pronta = readers_->fromCopies(request))
        return std::make_unique<ReadyAnswer<FollowUpAnswer>>(std::move(*pronta));
    auto answer = std::make_shared<FollowUpAnswer>();
    LookupGateway::Work work = [readers = readers_, request, answer](const QSqlDatabase& db) {
        if (request.askExternal) {
            const OrvaloAuthorization::Pergunta pergunta =
                readers->orvalo.lerPergunta(request.personCode, request.vehicleCode);
            answer->externalQuery = [pergunta](std::function<void()> acordar) {
                return OrvaloAuthorization::perguntar(pergunta, std::move(acordar));
            };
        }
        if (request.drawInspection) {
            const RandomInspection::Selecao s = readers->inspection.selecionar(
                request.personCode, request.direction, request.terminal);
            answer->inspection = s != RandomInspection::Selecao::Nenhuma;
            answer->newSelection = s == RandomInspection::Selecao::Sorteada;
        }
        if (request.personalMessage)
            answer->message =
                readers->messages.getMensagemPersonalizada(request.badge, request.membership);
        readers->publish();
        return readers->stillAnswers(db);
    };
    // The end of a late episode is said once an answer is in, by its wake-up or by the
    // step that took it first, whichever comes first.
    const auto deVolta = [readers = readers_] {
        if (std::exchange(readers->late, false) && readers->log)
            readers->log.info(
                QStringLiteral("Banco de dados voltou a responder às consultas que "
                               "seguem as decisões de acesso."));
    };
    std::unique_ptr<PendingLookup> lookup =
        gateway_.submit(std::move(work), [deVolta, wake = std::move(wake)] {
            deVolta();
            if (wake) wake();
        });
    if (!lookup) return nullptr;
    return std::make_unique<GatewayAnswer<FollowUpAnswer>>(std::move(lookup), std::move(answer),
                                                           deVolta);
}

FollowUpAnswer SiteFollowUps::withoutDatabase(const FollowUpRequest& request) {
    FollowUpAnswer answer;
    if (request.askExternal) {
        bool padrao = true;
        {
            QMutexLocker lock(&readers_->mutex);
            padrao = readers_->orvaloSeen.value_or(OrvaloSettings{}).liberaSemResposta;
        }
        answer.externalQuery = [padrao](std::function<void()>) {
            return std::make_unique<AnsweredQuery>(padrao);
        };
    }
    if (!std::exchange(readers_->late, true) && log_)
        log_.warning(QStringLiteral("Banco de dados não respondeu a tempo às consultas que "
                                    "seguem a decisão do crachá %1 (mensagem pessoal, revista, "
                                    "Orvalo); os acessos seguem sem elas até que volte a "
                                    "responder.")
                         .arg(request.badge));
    return answer;
}

void SiteFollowUps::recordSelection(int personCode, const QString& direction) {
    gateway_.post([readers = readers_, personCode, direction](const QSqlDatabase& db) {
        readers->inspection.registrarSelecao(personCode, direction);
        return readers->stillAnswers(db);
    });
}

}  // namespace zelvar
