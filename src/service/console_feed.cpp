#include "service/console_feed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWebSocket>

#include "common/event_log.h"
#include "data/terminal_table.h"
#include "service/console_json.h"
#include "service/console_log.h"
#include "ui/site_model.h"

namespace zelvar {

struct ConsoleFeed::Client {
    std::unique_ptr<QWebSocket> socket;
    Viewer viewer;
};

namespace {

QString compact(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QJsonArray lastLines(const QStringList& lines, int max) {
    QJsonArray out;
    for (qsizetype i = qMax<qsizetype>(0, lines.size() - max); i < lines.size(); ++i)
        out.append(lines[i]);
    return out;
}

}  // namespace

ConsoleFeed::ConsoleFeed(SiteModel& site, QObject* parent) : QObject(parent), site_(site) {
    TerminalTable& table = site_.terminals();
    connect(&table, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& a, const QModelIndex& b) { markRows(a.row(), b.row()); });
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
        if (clients_.empty()) return;
        pendingLines_.append(line);
        // A burst beyond what a page keeps: only its newest lines matter.
        if (pendingLines_.size() > 2 * kMaxLogLinesPerPush)
            pendingLines_ = pendingLines_.mid(pendingLines_.size() - kMaxLogLinesPerPush);
    });
    connect(&timer_, &QTimer::timeout, this, &ConsoleFeed::push);
}

ConsoleFeed::~ConsoleFeed() {
    // The sockets go quietly: their pages see the server gone.
    for (auto& c : clients_) c->socket->disconnect(this);
}

void ConsoleFeed::markRows(int first, int last) {
    if (allRowsDirty_ || clients_.empty()) return;
    for (int r = qMax(0, first); r <= last; ++r) dirtyRows_.insert(r);
}

QJsonObject ConsoleFeed::snapshot(const Viewer& viewer) const {
    const TerminalTable& table = site_.terminals();
    QJsonArray rows;
    for (int r = 0; r < table.rows().size(); ++r)
        rows.append(consoleRowJson(table.rows()[r], site_.rowTexts(r)));
    // The grid's column titles, as the window's grid has them.
    QJsonArray columns;
    for (int c = 0; c < TerminalTable::ColCount; ++c)
        columns.append(table.headerData(c, Qt::Horizontal).toString());
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("snapshot")},
        {QStringLiteral("columns"), columns},
        {QStringLiteral("user"), viewer.user},
        {QStringLiteral("mayControl"), viewer.mayControl},
        {QStringLiteral("communicating"), site_.communicating()},
        {QStringLiteral("summary"), consoleSummaryJson(site_.summary(), site_.communicating())},
        {QStringLiteral("rows"), rows},
        {QStringLiteral("log"), lastLines(site_.log().linhas(), kSnapshotLogLines)}};
}

void ConsoleFeed::addClient(std::unique_ptr<QWebSocket> socket, const Viewer& viewer) {
    if (int(clients_.size()) >= kMaxClients) {
        socket->close(QWebSocketProtocol::CloseCodeTooMuchData,
                      QStringLiteral("Páginas demais abertas no console."));
        socket.release()->deleteLater();
        return;
    }
    auto client = std::make_unique<Client>();
    client->socket = std::move(socket);
    client->viewer = viewer;
    Client* c = client.get();
    // Only a page's small requests come in: anything large is not one of them.
    c->socket->setMaxAllowedIncomingMessageSize(4096);
    c->socket->setMaxAllowedIncomingFrameSize(4096);
    connect(c->socket.get(), &QWebSocket::textMessageReceived, this,
            [this, c](const QString& text) { onMessage(c, text); });
    connect(c->socket.get(), &QWebSocket::disconnected, this, [this, c] { drop(c); });
    clients_.push_back(std::move(client));
    if (clients_.size() == 1) {
        // Nothing was tracked while nobody watched.
        dirtyRows_.clear();
        allRowsDirty_ = summaryDirty_ = communicatingDirty_ = false;
        pendingLines_.clear();
        timer_.start(kPushMs);
    }
    send(c, compact(snapshot(viewer)));
}

void ConsoleFeed::drop(Client* client, const char* reason) {
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        if (it->get() != client) continue;
        // Out of the list before the socket is touched: closing it may say so at once.
        std::unique_ptr<Client> gone = std::move(*it);
        clients_.erase(it);
        QWebSocket* s = gone->socket.release();
        s->disconnect(this);
        if (reason)
            s->close(QWebSocketProtocol::CloseCodePolicyViolated, QString::fromUtf8(reason));
        else
            s->abort();
        s->deleteLater();  // its own signal may still be on the stack
        break;
    }
    if (clients_.empty()) timer_.stop();
}

void ConsoleFeed::closeSession(const QByteArray& token) {
    std::vector<Client*> closing;
    for (auto& c : clients_)
        if (c->viewer.token == token) closing.push_back(c.get());
    for (Client* c : closing) drop(c, "Sessão encerrada.");
}

void ConsoleFeed::send(Client* client, const QString& text) {
    // A page that does not take what it is sent is let go rather than buffered for.
    if (client->socket->bytesToWrite() > kMaxPendingBytes) {
        qCInfo(lcConsole, "página de %s atrasada; ela se conecta de novo.",
               qUtf8Printable(client->viewer.user));
        // Cut at once: a page that does not read would not take a close frame either. The
        // page connects again and starts from a fresh picture.
        drop(client);
        return;
    }
    client->socket->sendTextMessage(text);
}

void ConsoleFeed::push() {
    if (clients_.empty()) return;
    const TerminalTable& table = site_.terminals();
    QJsonObject change{{QStringLiteral("type"), QStringLiteral("change")}};
    bool any = false;
    if (allRowsDirty_ || !dirtyRows_.isEmpty()) {
        QJsonArray rows;
        for (int r = 0; r < table.rows().size(); ++r)
            if (allRowsDirty_ || dirtyRows_.contains(r))
                rows.append(consoleRowJson(table.rows()[r], site_.rowTexts(r)));
        change.insert(QStringLiteral("rows"), rows);
        // A reload may have dropped rows: the page keeps only those it is given.
        if (allRowsDirty_) change.insert(QStringLiteral("allRows"), true);
        any = true;
    }
    if (summaryDirty_ || communicatingDirty_) {
        change.insert(QStringLiteral("summary"),
                      consoleSummaryJson(site_.summary(), site_.communicating()));
        change.insert(QStringLiteral("communicating"), site_.communicating());
        any = true;
    }
    if (!pendingLines_.isEmpty()) {
        change.insert(QStringLiteral("log"), lastLines(pendingLines_, kMaxLogLinesPerPush));
        any = true;
    }
    dirtyRows_.clear();
    allRowsDirty_ = summaryDirty_ = communicatingDirty_ = false;
    pendingLines_.clear();
    if (!any) return;
    const QString text = compact(change);
    std::vector<Client*> all;
    for (auto& c : clients_) all.push_back(c.get());
    for (Client* c : all) send(c, text);
}

void ConsoleFeed::onMessage(Client* client, const QString& text) {
    const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = m.value(QStringLiteral("type")).toString();
    if (sessionCheck_ && !sessionCheck_(client->viewer.token)) {
        drop(client, "Sessão expirada.");
        return;
    }
    if (type == QLatin1String("detail")) {
        const int number = m.value(QStringLiteral("number")).toInt(-1);
        const TerminalTable& table = site_.terminals();
        const int row = table.indexOf(number);
        if (row < 0) return;
        send(client, compact(consoleDetailJson(table.rows()[row], site_.communicating(),
                                               site_.log().linhas())));
        return;
    }
    if (type == QLatin1String("start") || type == QLatin1String("stop")) {
        if (!client->viewer.mayControl) {
            qCWarning(lcConsole, "%s não pode iniciar nem parar a comunicação.",
                      qUtf8Printable(client->viewer.user));
            return;
        }
        if (type == QLatin1String("start"))
            emit startRequested(client->viewer.user);
        else
            emit stopRequested(client->viewer.user);
        return;
    }
    qCWarning(lcConsole, "pedido desconhecido de %s ignorado.",
              qUtf8Printable(client->viewer.user));
}

}  // namespace zelvar
