#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QWidget>

class QLineEdit;

namespace zelvar {

// The event log's text: it follows new lines unless the operator scrolled away from the
// end, and keeps following through a resize (a relayout moves the scroll bar without the
// operator having scrolled).
class FollowingTextEdit final : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit FollowingTextEdit(QWidget* parent = nullptr);

    // Appends and, when following, shows the new line.
    void appendLine(const QString& line);
    // Replaces the whole text and goes to its end (following again).
    void replaceLines(const QStringList& lines);
    // The view follows new lines (it was at the end when the operator last scrolled).
    bool following() const { return following_; }
    void scrollToEnd();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    bool following_ = true;
    int adjusting_ = 0;  // scroll bar moves of our own, not the operator's
};

// MemoLog with a filter box: while the box holds text, only the lines that contain it
// (case and accents as typed, case ignored) are shown; new lines pass the same filter.
// Holds at most `capacity` lines, like the log itself.
class LogView final : public QWidget {
    Q_OBJECT
  public:
    LogView(int capacity, QWidget* parent = nullptr);

    void setLines(const QStringList& lines);
    void appendLine(const QString& line);
    void setFilter(const QString& text);
    QString filter() const;
    // Shows `line` selected (the filter cleared when it hides it); false when the log no
    // longer holds it.
    bool showLine(const QString& line);

    FollowingTextEdit* text() const { return text_; }
    QLineEdit* filterBox() const { return filter_; }

  private:
    bool passes(const QString& line) const;
    void refilter();

    int capacity_;
    QStringList lines_;  // every kept line, filtered or not
    FollowingTextEdit* text_;
    QLineEdit* filter_;
};

}  // namespace zelvar
