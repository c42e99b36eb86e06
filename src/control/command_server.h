#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <functional>

class QTcpSocket;

namespace zelvar {

// The command port of the main application: text lines ended by a carriage return,
// fields separated by ";". Each complete line is handed out by `comandoRecebido`; what it
// means is the interpreter's business. Status texts go back to every client as "11;"
// followed by the text.
class CommandServer : public QObject {
    Q_OBJECT
  public:
    using LogSink = std::function<void(const QString&)>;

    explicit CommandServer(QObject* parent = nullptr);
    ~CommandServer() override;

    // Opens the port (any previous one is closed first). False, with the reason in
    // `erro`, when it cannot be opened.
    bool abrir(quint16 porta, QString* erro = nullptr);
    void fechar();
    bool ativo() const { return server_.isListening(); }
    quint16 porta() const { return server_.serverPort(); }
    int clientes() const { return int(buffers_.size()); }

    // SendStatus: "11;" + msg, WIN1252, ended by a carriage return, to every client; a
    // failing client is skipped. In diagnostic mode the text is logged too.
    void SendStatus(const QString& msg);

    void setDebug(bool debug) { debug_ = debug; }
    void setLog(LogSink log) { log_ = std::move(log); }

    // A line that grows past this without a carriage return is dropped.
    static constexpr int kTamanhoMaximoLinha = 64 * 1024;

  signals:
    // One command line, without its carriage return.
    void comandoRecebido(const QString& linha);

  private:
    void aoConectar();
    void aoLer(QTcpSocket* socket);

    QTcpServer server_;
    // strComando, one per client so two clients never mix their partial lines.
    QHash<QTcpSocket*, QByteArray> buffers_;
    bool debug_ = false;
    LogSink log_;
};

}  // namespace zelvar
