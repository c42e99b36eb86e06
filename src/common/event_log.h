#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <memory>

class QIODevice;

namespace zelvar {

// The operator's event log: one line per event, "[dd/mm/yyyy - hh:nn] - text", stamped
// by the process clock. Only the newest lines are kept in memory; every line is
// announced to whoever shows it (window) and may be echoed to a device (headless mode).
class EventLog : public QObject {
    Q_OBJECT

  public:
    static constexpr int kCapacidadePadrao = 5000;

    explicit EventLog(int capacidade = kCapacidadePadrao, QObject* parent = nullptr);
    ~EventLog() override;

    void Gravalog(const QString& evento);

    // The kept lines, oldest first.
    QStringList linhas() const;
    int capacidade() const { return capacidade_; }

    // Each new line is also written (UTF-8, one per line) to `device`, which the caller
    // keeps open; nullptr stops the echo.
    void setEco(QIODevice* device);
    // Echo to the process's standard output.
    void setEcoStdout(bool ligado);

    // Writes the kept lines to `path`, replacing it. False, with the reason in `erro`,
    // when it cannot be written.
    bool salvar(const QString& path, QString* erro = nullptr) const;

    static QString formatarLinha(const QDateTime& quando, const QString& evento);

  signals:
    void linhaGravada(const QString& linha);

  private:
    int capacidade_;
    std::deque<QString> linhas_;
    QIODevice* eco_ = nullptr;
    std::unique_ptr<QIODevice> stdout_;
};

// The process-wide log the server writes to.
EventLog& eventLog();
inline void Gravalog(const QString& evento) {
    eventLog().Gravalog(evento);
}

}  // namespace zelvar
