#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <functional>

#include "common/log_line.h"
#include "control/peer_allow_list.h"

class QTcpSocket;

namespace zelvar {

// The command port of the main application: text lines ended by a carriage return,
// fields separated by ";". Every complete line is handed out by `comandoRecebido`, in the
// order it came, however the client's writes cut the stream (several lines in one write,
// a line across two); what it means is the interpreter's business. Status texts go back to every
// client as "11;" followed by the text.
//
// Bounds: only peers of the allow-list are served (others get one refusal line and are
// closed), at most `maxClientes()` clients at once, lines of at most kTamanhoMaximoLinha
// bytes, at most kLinhasPorVez lines of one client per turn of the event loop (the rest
// runs on the next turn, so a burst never stalls the terminals). Each bound writes one log line
// when it bites: a refused address once, the client cap once until the clients fall below it again,
// a long line once per connection.
class CommandServer : public QObject {
    Q_OBJECT
  public:
    using LogSink = ::zelvar::LogSink;

    explicit CommandServer(QObject* parent = nullptr);
    ~CommandServer() override;

    // Who may connect; applies to connections made after the call. Set it before abrir():
    // a list of loopback alone makes the port listen on loopback only.
    void setAllowList(const PeerAllowList& lista) { permitidos_ = lista; }
    const PeerAllowList& allowList() const { return permitidos_; }
    void setMaxClientes(int n) { maxClientes_ = n; }
    // The address to listen on, when not the one the allow list implies (two servers of a
    // pair on one computer, each on an address of its own); null: the allow list decides.
    void setEnderecoEscuta(const QHostAddress& endereco) { endereco_ = endereco; }
    int maxClientes() const { return maxClientes_; }

    // Opens the port (any previous one is closed first). False, with the reason in
    // `erro`, when it cannot be opened.
    bool abrir(quint16 porta, QString* erro = nullptr);
    void fechar();
    bool ativo() const { return server_.isListening(); }
    quint16 porta() const { return server_.serverPort(); }
    QHostAddress enderecoEscuta() const { return server_.serverAddress(); }
    int clientes() const { return int(clientes_.size()); }

    // SendStatus: "11;" + msg, WIN1252, ended by a carriage return, to every client; a
    // failing client is skipped. In diagnostic mode the text is logged too.
    void SendStatus(const QString& msg);

    void setDebug(bool debug) { debug_ = debug; }
    void setLog(LogSink log) { log_ = std::move(log); }

    // A line that grows past this without a carriage return is dropped, up to its end.
    static constexpr int kTamanhoMaximoLinha = 64 * 1024;
    static constexpr int kMaxClientesPadrao = 16;
    // Lines of one client run in one turn of the event loop.
    static constexpr int kLinhasPorVez = 64;
    // Refused addresses remembered so each is logged once.
    static constexpr int kMaxRecusadosLembrados = 256;

    // The first words of the line a refused peer receives before it is closed.
    static constexpr const char* kRecusa = "Conexão recusada";

  signals:
    // One command line, without its carriage return.
    void comandoRecebido(const QString& linha);

  private:
    struct Cliente {
        QByteArray buffer;         // strComando of this client: read, not yet run
        bool descartando = false;  // the line in progress went past the cap
        bool avisadoLongo = false;
        bool continuacaoPendente = false;  // lines wait for the next turn
        bool encerrado = false;            // gone; forgotten once its lines have run
    };
    void aoConectar();
    void recusar(QTcpSocket* s, const QString& motivo);
    void aoLer(QTcpSocket* socket);
    void esquecer(QTcpSocket* s);
    void log(const QString& texto, QtMsgType nivel = QtInfoMsg) const;

    QTcpServer server_;
    // One buffer per client so two clients never mix their partial lines.
    QHash<QTcpSocket*, Cliente> clientes_;
    PeerAllowList permitidos_;
    QHostAddress endereco_;
    int maxClientes_ = kMaxClientesPadrao;
    QSet<QString> recusadosAvisados_;
    bool limiteAvisado_ = false;
    bool debug_ = false;
    LogSink log_;
};

}  // namespace zelvar
