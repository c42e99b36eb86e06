#include "service/console_feed.h"

#include <QWebSocket>

#include "common/event_log.h"
#include "data/terminal_table.h"
#include "service/console_encoder.h"
#include "service/console_log.h"
#include "service/console_sender.h"
#include "ui/site_model.h"

namespace zelvar {

namespace {

QStringList lastLines(const QStringList& lines, int max) {
    return lines.mid(qMax<qsizetype>(0, lines.size() - max));
}

}  // namespace

ConsoleFeed::ConsoleFeed(SiteModel& site, QObject* parent)
    : QObject(parent),
      site_(site),
      encoder_(new ConsoleEncoder),
      sender_(std::make_unique<ConsoleSender>()) {
    thread_.setObjectName(QStringLiteral("console"));
    encoder_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, encoder_, &QObject::deleteLater);
    thread_.start();
    // Back on this thread, in the order encoded.
    connect(encoder_, &ConsoleEncoder::encoded, this, [this](int page, const QByteArray& message) {
        --encoding_;
        if (page == 0)
            sender_->broadcast(message);
        else
            sender_->first(page, message);
    });
    connect(sender_.get(), &ConsoleSender::request, this, &ConsoleFeed::onRequest);

    TerminalTable& table = site_.terminals();
    connect(&table, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& a, const QModelIndex& b) {
                if (allRowsDirty_ || clientCount() == 0) return;
                for (int r = qMax(0, a.row()); r <= b.row(); ++r) dirtyRows_.insert(r);
            });
    connect(&table, &QAbstractItemModel::modelReset, this, [this] { allRowsDirty_ = true; });
    connect(&table, &QAbstractItemModel::rowsInserted, this, [this] { allRowsDirty_ = true; });
    connect(&table, &QAbstractItemModel::rowsRemoved, this, [this] { allRowsDirty_ = true; });
    connect(&site_.summary(), &SiteSummary::changed, this, [this] { summaryDirty_ = true; });
    connect(&site_, &SiteModel::communicatingChanged, this, [this] {
        communicatingDirty_ = true;
        allRowsDirty_ = true;  // every state reads "Parado", or no longer
        summaryDirty_ = true;
    });
    connect(&site_.log(), &EventLog::linhaGravada, this, [this](const QString& line) {
        if (clientCount() == 0) return;
        pendingLines_.append(line);
        // A burst beyond what a page keeps: only its newest lines matter.
        if (pendingLines_.size() > 2 * kMaxLogLinesPerPush)
            pendingLines_ = lastLines(pendingLines_, kMaxLogLinesPerPush);
    });
    connect(&timer_, &QTimer::timeout, this, &ConsoleFeed::push);
    timer_.start(kPushMs);
    connect(&sessionTimer_, &QTimer::timeout, this, &ConsoleFeed::checkSessions);
    sessionTimer_.start(60 * 1000);
}

ConsoleFeed::~ConsoleFeed() {
    thread_.quit();
    thread_.wait();
    sender_->closeAll();
}

int ConsoleFeed::clientCount() const {
    return sender_->count();
}

ConsoleRow ConsoleFeed::rowAt(int row) const {
    return ConsoleRow{site_.terminals().rows()[row], site_.rowTexts(row)};
}

ConsoleUpdate ConsoleFeed::snapshot(const Viewer& viewer) const {
    const TerminalTable& table = site_.terminals();
    ConsoleUpdate u;
    u.snapshot = true;
    u.viewer = viewer;
    // The grid's column titles, as the window's grid has them.
    for (int c = 0; c < TerminalTable::ColCount; ++c)
        u.columns << table.headerData(c, Qt::Horizontal).toString();
    for (int r = 0; r < table.rows().size(); ++r) u.rows.append(rowAt(r));
    u.allRows = true;
    u.summary = ConsoleSummary::of(site_.summary(), site_.communicating());
    u.communicating = site_.communicating();
    u.log = lastLines(site_.log().linhas(), kSnapshotLogLines);
    return u;
}

void ConsoleFeed::addClient(std::unique_ptr<QWebSocket> socket, const Viewer& viewer) {
    if (clientCount() >= kMaxClients) {
        qCWarning(lcConsole, "páginas demais abertas; a de %s foi recusada.",
                  qUtf8Printable(viewer.user));
        socket->close(QWebSocketProtocol::CloseCodeTooMuchData,
                      QStringLiteral("Páginas demais abertas no console."));
        socket.release()->deleteLater();
        return;
    }
    if (clientCount() == 0) {
        // Nothing was tracked while nobody watched; this page starts from its snapshot.
        dirtyRows_.clear();
        allRowsDirty_ = summaryDirty_ = communicatingDirty_ = false;
        pendingLines_.clear();
    }
    const int id = ++nextId_;
    sender_->add(id, std::move(socket), viewer);
    ++encoding_;
    QMetaObject::invokeMethod(
        encoder_,
        [encoder = encoder_, id, first = snapshot(viewer)] { encoder->encode(id, first); },
        Qt::QueuedConnection);
}

void ConsoleFeed::closeSession(const QByteArray& token) {
    sender_->closeSession(token, QStringLiteral("Sessão encerrada."));
}

void ConsoleFeed::push() {
    if (clientCount() == 0 || encoding_ >= kMaxEncoding) return;
    const TerminalTable& table = site_.terminals();
    ConsoleUpdate u;
    if (allRowsDirty_ || !dirtyRows_.isEmpty()) {
        for (int r = 0; r < table.rows().size(); ++r)
            if (allRowsDirty_ || dirtyRows_.contains(r)) u.rows.append(rowAt(r));
        // A reload may have dropped rows: the page keeps only those it is given.
        u.allRows = allRowsDirty_;
    }
    if (summaryDirty_ || communicatingDirty_) {
        u.summary = ConsoleSummary::of(site_.summary(), site_.communicating());
        u.communicating = site_.communicating();
    }
    u.log = lastLines(pendingLines_, kMaxLogLinesPerPush);
    dirtyRows_.clear();
    allRowsDirty_ = summaryDirty_ = communicatingDirty_ = false;
    pendingLines_.clear();
    if (u.empty()) return;
    ++encoding_;
    QMetaObject::invokeMethod(
        encoder_, [encoder = encoder_, u] { encoder->encode(0, u); }, Qt::QueuedConnection);
}

void ConsoleFeed::checkSessions() {
    if (!sessionCheck_) return;
    for (const QByteArray& token : sender_->tokens())
        if (!sessionCheck_(token)) sender_->closeSession(token, QStringLiteral("Sessão expirada."));
}

void ConsoleFeed::onRequest(int id, const QByteArray& token, const QString& user, bool mayControl,
                            const QJsonObject& m) {
    if (sessionCheck_ && !sessionCheck_(token)) {
        sender_->close(id, QStringLiteral("Sessão expirada."));
        return;
    }
    const QString type = m.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("detail")) {
        const TerminalTable& table = site_.terminals();
        const int row = table.indexOf(m.value(QStringLiteral("number")).toInt(-1));
        if (row < 0) return;
        const QByteArray text =
            consoleDetailJson(table.rows()[row], site_.communicating(), site_.log().linhas());
        sender_->sendTo(id, text);
        return;
    }
    if (type == QLatin1String("start") || type == QLatin1String("stop")) {
        if (!mayControl) {
            qCWarning(lcConsole, "%s não pode iniciar nem parar a comunicação.",
                      qUtf8Printable(user));
            return;
        }
        if (type == QLatin1String("start"))
            emit startRequested(user);
        else
            emit stopRequested(user);
        return;
    }
    qCWarning(lcConsole, "pedido desconhecido de %s ignorado.", qUtf8Printable(user));
}

}  // namespace zelvar
