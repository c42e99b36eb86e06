/*
 * Delays an access decision while its badge has journalled records outstanding. journalled() notes
 * the latest place per badge; ask() either submits at once or parks a shared Held and returns a
 * Ticket on it; settled() submits the parked decisions whose place has been reached. The ticket
 * has no answer until then, and afterwards forwards to the real decision. Dropping or expiring a
 * ticket marks its Held as given up, and a later advance of settled() removes it.
 */
#include "data/pending_records_hold.h"

#include <utility>

#include "common/clock.h"
#include "data/access_rules.h"

namespace zelvar {

// One decision held for its person's records; shared by the asker's ticket and the hold,
// which asks it of the database once they are in.
struct PendingRecordsHold::Held {
    DecisionRequest request;
    // Fixed when the decision is asked, so records journalled for the badge afterwards don't
    // prolong the wait.
    quint64 waitsFor = 0;  // the place of the person's last record
    double deadline = 0;
    PendingRecordsHold::Submit submit;
    std::function<void()> wake;
    std::unique_ptr<PendingDecision> asked;  // once the records are in
    bool givenUp = false;
};

class PendingRecordsHold::Ticket final : public PendingDecision {
  public:
    Ticket(std::shared_ptr<Held> held, QString what, LogSink log)
        : held_(std::move(held)), what_(std::move(what)), log_(std::move(log)) {}
    ~Ticket() override {
        // The hold may still list this Held: the flag makes settled() discard it, and clearing
        // `wake` keeps it from calling an asker that is gone.
        held_->givenUp = true;
        held_->wake = nullptr;
        held_->asked.reset();
    }

    std::optional<DecisionAnswer> answer() const override {
        return held_->asked ? held_->asked->answer() : std::nullopt;
    }
    double deadline() const override { return held_->deadline; }
    void expire() override {
        if (held_->asked) {
            held_->asked->expire();
        } else if (log_) {
            log_.warning(QStringLiteral("%1 do crachá %2 não chegaram ao banco de dados a tempo "
                                        "da decisão de acesso; acesso recusado por falha.")
                             .arg(what_, held_->request.entrada.cracha));
        }
        held_->givenUp = true;
        held_->wake = nullptr;
    }

  private:
    std::shared_ptr<Held> held_;
    QString what_;
    LogSink log_;
};

namespace {

// Badges as the terminals' stored tickets, the passages and the decisions write them.
QString chave(const QString& cracha) {
    return PreencheNumCracha(cracha.trimmed());
}

}  // namespace

PendingRecordsHold::PendingRecordsHold(QString what, LogSink log)
    : what_(std::move(what)), log_(std::move(log)) {}

PendingRecordsHold::~PendingRecordsHold() = default;

void PendingRecordsHold::journalled(const QString& badge, quint64 seq) {
    // A place already settled is ignored, since no later settled() is needed for it. After
    // settled(7), place 7 is dropped and 8 is kept, replacing the badge's earlier one.
    if (seq > settled_) lastByBadge_.insert(chave(badge), seq);
}

void PendingRecordsHold::settled(quint64 seq) {
    if (seq <= settled_) return;
    settled_ = seq;
    // A badge with records at 5 and 9 is stored as 9, so settled(7) leaves it waiting.
    lastByBadge_.removeIf([seq](const auto& e) { return e.value() <= seq; });
    std::vector<std::shared_ptr<Held>> ready;
    // Ready decisions leave held_ before any is submitted, so a callback that calls ask() can add
    // to held_ without disturbing the loop below.
    std::erase_if(held_, [&](const std::shared_ptr<Held>& h) {
        if (h->givenUp) return true;
        if (h->waitsFor > seq) return false;
        ready.push_back(h);
        return true;
    });
    // An answer given at once (the gateway refused it) wakes the asker, who is waiting.
    for (const std::shared_ptr<Held>& h : ready) {
        h->asked = h->submit(h->request, h->wake);
        h->submit = nullptr;
        if (h->asked && h->asked->answer() && h->wake) h->wake();
    }
}

bool PendingRecordsHold::holding() const {
    // Given-up entries stay listed until settled() advances, so a non-empty list alone proves
    // nothing.
    for (const std::shared_ptr<Held>& h : held_)
        if (!h->givenUp) return true;
    return false;
}

std::unique_ptr<PendingDecision> PendingRecordsHold::ask(const DecisionRequest& request,
                                                         double deadlineSeconds, Submit submit,
                                                         std::function<void()> wake) {
    const auto waiting = lastByBadge_.constFind(chave(request.entrada.cracha));
    if (waiting == lastByBadge_.constEnd()) return submit(request, std::move(wake));
    auto held = std::make_shared<Held>();
    held->request = request;
    held->waitsFor = waiting.value();
    // Clock milliseconds become seconds: a tick of 12500 with 3 seconds allowed gives 15.5. Time
    // spent held counts against the deadline.
    held->deadline = double(clock().tickMs()) / 1000.0 + deadlineSeconds;
    held->submit = std::move(submit);
    held->wake = std::move(wake);
    held_.push_back(held);
    return std::make_unique<Ticket>(std::move(held), what_, log_);
}

}  // namespace zelvar
