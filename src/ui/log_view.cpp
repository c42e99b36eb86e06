/*
 * Shows the event log in a read-only text that follows new lines, with a box that filters them.
 * lines_ keeps the newest capacity_ lines whether they are shown or not, and the text holds those
 * that pass the filter. A new line takes the short path through appendLine, while a new filter or
 * a new set of lines rebuilds the text through refilter. The scroll bar's own signals maintain
 * following_, and adjusting_ masks them while the code itself moves the bar.
 */
#include "ui/log_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

namespace zelvar {

FollowingTextEdit::FollowingTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    // The operator's own scrolling decides: at the end, follow; anywhere else, stay.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (adjusting_ == 0) following_ = value >= verticalScrollBar()->maximum();
    });
    // A longer text or a new size moves the end: keep up with it when following.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (following_) scrollToEnd();
    });
}

void FollowingTextEdit::scrollToEnd() {
    // A counter rather than a flag, because calls nest: appendLine can change the bar's range,
    // whose handler calls this, and leaving here must not unmask the outer call.
    ++adjusting_;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    --adjusting_;
}

void FollowingTextEdit::appendLine(const QString& line) {
    // Appending trims the oldest line when full, which moves the bar by itself.
    ++adjusting_;
    // A reader away from the end keeps the same bar value, clamped below because trimming may have
    // lowered the maximum.
    const int kept = verticalScrollBar()->value();
    appendPlainText(line);
    if (following_)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    else
        verticalScrollBar()->setValue(qMin(kept, verticalScrollBar()->maximum()));
    --adjusting_;
}

void FollowingTextEdit::replaceLines(const QStringList& lines) {
    ++adjusting_;
    setPlainText(lines.join(u'\n'));
    following_ = true;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    --adjusting_;
}

void FollowingTextEdit::resizeEvent(QResizeEvent* event) {
    ++adjusting_;
    QPlainTextEdit::resizeEvent(event);
    if (following_) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    --adjusting_;
}

// A capacity of zero or less becomes 1, since a maximum block count of 0 would mean no limit in
// Qt.
LogView::LogView(int capacity, QWidget* parent)
    : QWidget(parent),
      capacity_(capacity > 0 ? capacity : 1),
      text_(new FollowingTextEdit(this)),
      filter_(new QLineEdit(this)) {
    text_->setMaximumBlockCount(capacity_);
    filter_->setPlaceholderText(QStringLiteral("Filtrar eventos (terminal, crachá, texto…)"));
    filter_->setClearButtonEnabled(true);
    connect(filter_, &QLineEdit::textChanged, this, [this] { refilter(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(text_);
    layout->addWidget(filter_);
}

QString LogView::filter() const {
    return filter_->text();
}

void LogView::setFilter(const QString& text) {
    filter_->setText(text);  // refilters through textChanged
}

bool LogView::passes(const QString& line) const {
    const QString f = filter_->text().trimmed();
    return f.isEmpty() || line.contains(f, Qt::CaseInsensitive);
}

void LogView::refilter() {
    QStringList shown;
    for (const QString& l : std::as_const(lines_))
        if (passes(l)) shown << l;
    text_->replaceLines(shown);
}

void LogView::setLines(const QStringList& lines) {
    // With capacity 3 and five lines, mid(2) keeps the last three; with three or fewer it starts
    // at 0.
    lines_ = lines.mid(qMax<qsizetype>(0, lines.size() - capacity_));
    refilter();
}

void LogView::appendLine(const QString& line) {
    lines_ << line;
    while (lines_.size() > capacity_) lines_.removeFirst();
    if (passes(line)) text_->appendLine(line);
}

bool LogView::showLine(const QString& line) {
    if (!lines_.contains(line)) return false;
    // Clearing the filter rebuilds the text at once through textChanged, so the search below can
    // find the line.
    if (!passes(line)) setFilter(QString());
    // The newest copy of the line: the one the operator was told of.
    QTextCursor end(text_->document());
    end.movePosition(QTextCursor::End);
    const QTextCursor found = text_->document()->find(line, end, QTextDocument::FindBackward);
    if (found.isNull()) return false;
    text_->setTextCursor(found);
    text_->ensureCursorVisible();
    return true;
}

}  // namespace zelvar
