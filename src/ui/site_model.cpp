/*
 * Keeps one summary current for every view: error lines reach it as they are logged, counters and
 * database state by a one-second timer. The constructor replays the lines the log already holds
 * before subscribing to new ones, then refreshes at once so the counts are filled before the first
 * tick.
 */
#include "ui/site_model.h"

#include "common/clock.h"
#include "common/event_log.h"
#include "common/service_metrics.h"
#include "data/terminal_table.h"

namespace zelvar {

SiteModel::SiteModel(TerminalTable& terminals, EventLog& log, QObject* parent)
    : QObject(parent), terminals_(terminals), log_(log) {
    for (const QString& linha : log_.linhas()) summary_.noteLogLine(linha);
    connect(&log_, &EventLog::linhaGravada, this,
            [this](const QString& linha) { summary_.noteLogLine(linha); });
    connect(&refresh_, &QTimer::timeout, this, &SiteModel::refresh);
    refresh_.start(1000);
    refresh();
}

void SiteModel::setCommunicating(bool communicating) {
    // Repeating the current value emits nothing.
    if (communicating_ == communicating) return;
    communicating_ = communicating;
    emit communicatingChanged(communicating);
}

void SiteModel::refresh() {
    // The source is optional, and calling an empty std::function would throw.
    if (databaseSource_) summary_.setDatabase(databaseSource_());
    summary_.refresh(terminals_, serviceMetrics().snapshot(), clock().nowDateTime().date());
}

RowTexts SiteModel::rowTexts(int row) const {
    if (row < 0 || row >= terminals_.rows().size()) return {};
    return RowTexts::of(terminals_.rows()[row], communicating_);
}

}  // namespace zelvar
