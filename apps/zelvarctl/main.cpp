// zelvarctl: what the main application does, from a shell. `send` writes command lines to
// the server's command port and prints the status lines that come back; `listen` stands
// where the main application stands and prints the notifications (datagrams) and the
// status-channel lines it receives.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "common/command_line.h"
#include "common/command_line_texts.h"
#include "common/console_streams.h"
#include "common/win1252.h"
#include "console_user.h"
#include "control/command_server.h"
#include "control/datagram_notifier.h"

namespace {

// Wrong use is reported before a socket is opened or a file changed by the option checks in main;
// failure covers what goes wrong once the command is running.
constexpr int kSaidaOk = zelvar::kExitDone;
constexpr int kSaidaFalha = zelvar::kExitFailed;
constexpr int kSaidaUso = zelvar::kExitWrongUse;
// The base both default ports derive from: listen uses it as it is, send adds 1 and connects to
// 8378. The help text repeats these numbers and has to change with them.
constexpr int kPortaControladorPadrao = 8377;
// Each command line must reach the server in a read of its own: the server runs the first
// line of a read and drops the rest.
constexpr int kPausaEntreLinhasMs = 150;

// Shown as the parser's description, which is why the examples keep their own line breaks and
// quotes in a raw string. It is read as UTF-8, so the source must stay in that encoding.
const char* const kAjuda = R"(Cliente da porta de comandos do Zelvar e ouvinte das notificações.

Comandos:
  send LINHA...   envia cada LINHA à porta de comandos (PORTACONTROLADOR + 1) e mostra
                  as linhas de status ("11;...") que chegarem em até --wait segundos.
                  LINHA "-" envia a entrada padrão como está (sem fim de linha).
  listen          fica no lugar do Portix: mostra uma linha por notificação recebida no
                  socket local PASTA/TfrmPrincipalControlador ("1127;N;0" terminal on-line,
                  "1128;N;0" off-line, "1129;ACESSO;RESULTADO" acesso gravado) e por linha
                  do canal de status na porta PORTACONTROLADOR (ex.: o aviso antecipado
                  "10;02;...;").
  console-user NOME
                  cria o usuário NOME do console web em PASTA/console-users (--home), ou
                  lhe dá nova senha; a senha vem da entrada padrão (perguntada duas vezes
                  num terminal). --control: pode iniciar e parar a comunicação; sem ele
                  só vê. --remove: tira o usuário. O servidor lê o arquivo ao partir e
                  no SIGHUP.

Linhas de comando (campos separados por ";"):
  0                      inicia a comunicação          zelvarctl send 0
  1                      para a comunicação            zelvarctl send 1
  7;T;SENTIDO;CRACHA;REFEICAO;SEMCRITICA
                         liberação pelo software do terminal T no sentido E, S ou I
                         (I: o do terminal); SEMCRITICA "S" libera sem consultar regras
                                                       zelvarctl send "7;2;E;1001;0;N"
  10                     reenvia 1127/1128 de cada terminal
                                                       zelvarctl send 10
  14 / 15                cadastro de digital no Portix em andamento / concluído
                         (o leitor do PC pausa / retoma)
  28;T                   reenvia a lista off-line do terminal T (0: todos)
                                                       zelvarctl send "28;7"
  1126                   encerra o servidor            zelvarctl send 1126
  12;T                   envia as digitais alteradas aos terminais biométricos (T: só ele)
                                                       zelvarctl send "12;9"
  9;T;CRACHA             exclui as digitais do crachá   zelvarctl send "9;9;1002"
  13;T                   exclui as digitais das pessoas inativas
  11;T                   lê as digitais do terminal T para o banco
                                                       zelvarctl send "11;9"
  8;FIR;PESSOA           inclui a digital (zelvar-finger enrol) no leitor do PC
                                         zelvarctl send "8;$(zelvar-finger enrol 1);1"
  16;PESSOA              exclui as digitais da pessoa do leitor do PC
                                                       zelvarctl send "16;1"

Exemplos:
  zelvarctl listen --home run --port 8377
  zelvarctl listen --host 0.0.0.0     (o Portix de outro computador: ouve todos os endereços)
  zelvarctl send 1 0
  zelvarctl --wait 5 send "28;0"
  head -c 1048576 /dev/urandom | zelvarctl send -
  zelvarctl console-user --home /var/lib/zelvar --control ana

Saída: 0 enviado (send) ou ouvinte encerrado normalmente (listen); 1 conexão recusada,
servidor inalcançável ou socket indisponível; 2 uso incorreto.)";

using zelvar::consoleErr;
using zelvar::consoleOut;

void imprimir(const QString& linha) {
    consoleOut() << linha << Qt::endl;  // endl flushes: a pipe sees every line at once
}

// Prints the complete lines of `buffer` (ended by a carriage return or a line feed) and
// keeps the rest. Returns the lines.
QStringList linhasCompletas(QByteArray& buffer) {
    // Cuts one line per round until no end is left. From "11;a\r\n11;b" it returns "11;a", drops
    // the empty piece between the two end marks and leaves "11;b" in the buffer for the next read.
    QStringList linhas;
    for (;;) {
        int fim = -1;
        for (int i = 0; i < buffer.size(); ++i)
            if (buffer[i] == '\r' || buffer[i] == '\n') {
                fim = i;
                break;
            }
        if (fim < 0) break;
        const QByteArray linha = buffer.left(fim);
        buffer.remove(0, fim + 1);
        // Converted only once the line is complete, so the buffer stays in raw bytes between
        // reads. Empty lines are dropped, which makes CR, LF and CR LF equivalent.
        if (!linha.isEmpty()) linhas << zelvar::fromWin1252(linha);
    }
    return linhas;
}

// Connects, sends the lines one at a time with a pause after each, then listens for status lines
// until the wait is over or the server closes. A refusal may come at any point, so it is checked
// between lines and again at the end.
int enviar(const QString& host, quint16 porta, double espera, const QStringList& linhas) {
    QTcpSocket s;
    s.connectToHost(host, porta);
    if (!s.waitForConnected(3000)) {
        consoleErr() << "zelvarctl: não foi possível conectar a " << host << ':' << porta << ": "
                     << s.errorString() << Qt::endl;
        return kSaidaFalha;
    }
    QByteArray recebido;
    bool recusado = false;
    // Every status line is printed; the refusal line marks the connection refused, also
    // when it arrives together with the server closing it.
    const auto tratar = [&] {
        // Adds to what is left over from the last read, as a status line can arrive split over two
        // of them.
        recebido += s.readAll();
        for (const QString& l : linhasCompletas(recebido)) {
            imprimir(l);
            if (l.startsWith(QStringLiteral("11;") +
                             QString::fromUtf8(zelvar::CommandServer::kRecusa)))
                recusado = true;
        }
    };
    // Reads for up to ms milliseconds, or less if the connection ends. With 0 the loop is skipped
    // and only the single read after it takes place.
    const auto lerStatus = [&](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && s.state() == QAbstractSocket::ConnectedState) {
            // Waits only when nothing is buffered. The time left is kept at 1 or more because the
            // clock may pass the limit after the loop's test, and Qt takes -1 as waiting without
            // end.
            if (s.bytesAvailable() == 0)
                s.waitForReadyRead(int(std::max<qint64>(1, ms - t.elapsed())));
            tratar();
        }
        // Once more after the loop: when the server sends a line and closes at once, the loop may
        // stop on the changed state with that line still unread.
        tratar();
    };
    // A refusal seen during the pause ends the sending, so the remaining lines are not written to
    // a server that has already turned the connection down.
    for (int i = 0; i < linhas.size() && !recusado; ++i) {
        QByteArray dados;
        if (linhas[i] == QLatin1String("-")) {
            QFile entrada;
            if (!entrada.open(stdin, QIODevice::ReadOnly)) return kSaidaFalha;
            // Reads up to the end of the input before sending, so the whole input is held in
            // memory. No conversion is done and no line end is added, which lets arbitrary bytes
            // through.
            dados = entrada.readAll();
        } else {
            // The carriage return ends the line for the server; the text goes out in the same
            // Windows-1252 encoding that status lines are decoded from.
            dados = zelvar::toWin1252(linhas[i]) + '\r';
        }
        s.write(dados);
        // write() only queues the data. Waiting until it is out makes the pause start after the
        // line has left, which keeps two lines from going out together.
        while (s.bytesToWrite() > 0 && s.state() == QAbstractSocket::ConnectedState)
            s.waitForBytesWritten(3000);
        // For "send 1 0" the first line is followed by 150 ms of reading and the last by a single
        // read, since the longer wait after the loop takes over from there.
        lerStatus(i + 1 < linhas.size() ? kPausaEntreLinhasMs : 0);
    }
    // The seconds may be a fraction: 0.5 becomes 500 ms. The wait runs its full length even after
    // a line has arrived, because more may follow.
    if (!recusado) lerStatus(int(espera * 1000));
    if (recusado) {
        consoleErr() << "zelvarctl: o servidor recusou a conexão." << Qt::endl;
        return kSaidaFalha;
    }
    s.disconnectFromHost();
    return kSaidaOk;
}

// The datagram socket of the notifications, bound in `pasta`; -1 when it cannot be.
int abrirDatagramas(const QString& caminho) {
    const QByteArray nome = QFile::encodeName(caminho);
    sockaddr_un endereco{};
    // The path has to fit with its terminating zero, so a name as long as the whole field is
    // refused as well. On Linux the field has 108 bytes, leaving 107 for the path.
    if (nome.size() >= int(sizeof(endereco.sun_path))) {
        consoleErr() << "zelvarctl: caminho longo demais: " << caminho << Qt::endl;
        return -1;
    }
    // A socket left by a listener that ended is taken over; any other file is not.
    struct stat st {};
    // lstat() looks at the entry itself, so a symbolic link counts as something other than a
    // socket and is left alone, even when it points to one.
    if (::lstat(nome.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            consoleErr() << "zelvarctl: " << caminho << " existe e não é um socket." << Qt::endl;
            return -1;
        }
        ::unlink(nome.constData());
    }
    // Nonblocking, because the reader in ouvir calls recv() until nothing is left; a blocking
    // socket would hold the event loop there.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    endereco.sun_family = AF_UNIX;
    // Copies the name without its terminator, which the zeroed structure already supplies.
    std::memcpy(endereco.sun_path, nome.constData(), size_t(nome.size()));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&endereco), sizeof(endereco)) != 0) {
        consoleErr() << "zelvarctl: não foi possível abrir " << caminho << ": "
                     << QString::fromLocal8Bit(std::strerror(errno)) << Qt::endl;
        ::close(fd);
        return -1;
    }
    return fd;
}

// SIGINT and SIGTERM end the listener through the event loop, so it removes its socket.
int gSinalFd[2] = {-1, -1};

// Runs in signal context, where few calls are allowed. It therefore only writes one byte with
// write(), and the event loop does the actual stopping.
void aoSinal(int) {
    const char c = 's';
    [[maybe_unused]] const auto n = ::write(gSinalFd[0], &c, 1);
}

void pararComSinais(QCoreApplication& app) {
    // Without the pair the handlers are not installed, and the two signals keep their usual effect
    // of ending the process.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSinalFd) != 0) return;
    // Watches the other end of the pair, so the handler's byte wakes the loop and quit() runs as
    // ordinary code. The application owns the notifier.
    auto* n = new QSocketNotifier(gSinalFd[1], QSocketNotifier::Read, &app);
    QObject::connect(n, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
    struct sigaction sa {};
    sa.sa_handler = aoSinal;
    sigemptyset(&sa.sa_mask);
    // System calls interrupted by the signal are resumed where the system allows it, so other code
    // need not handle the interruption.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

// Opens the datagram socket, then the TCP port, and prints from both through one function until a
// signal or the line count ends the loop. From the first open onwards, each way out closes the
// datagram socket and removes its file.
int ouvir(QCoreApplication& app, const QString& pasta, const QHostAddress& endereco, quint16 porta,
          int contagem) {
    const QString caminho = zelvar::DatagramNotifier::caminhoEm(pasta);
    const int fd = abrirDatagramas(caminho);
    if (fd < 0) return kSaidaFalha;
    QTcpServer servidor;
    // The datagram socket is already bound here, so this failure has to undo it; otherwise its
    // file would stay behind in the folder.
    if (!servidor.listen(endereco, porta)) {
        consoleErr() << "zelvarctl: não foi possível ouvir a porta " << porta << " em "
                     << endereco.toString() << ": " << servidor.errorString() << Qt::endl;
        ::close(fd);
        ::unlink(QFile::encodeName(caminho).constData());
        return kSaidaFalha;
    }
    // Asks the server for its port instead of repeating the argument: with --port 0 the system
    // picks a free one, and this is where the user learns which. It goes to the standard error,
    // leaving the standard output to the received lines.
    consoleErr() << "zelvarctl: ouvindo " << caminho << " e, em " << endereco.toString()
                 << ", a porta " << servidor.serverPort() << Qt::endl;
    int impressas = 0;
    const auto mostrar = [&](const QString& linha) {
        imprimir(linha);
        // A count of 0 means no limit, and lines are then not counted. quit() only asks the loop
        // to end, so the handler that called it still runs to its end.
        if (contagem > 0 && ++impressas >= contagem) app.quit();
    };
    QSocketNotifier notificador(fd, QSocketNotifier::Read);
    QObject::connect(&notificador, &QSocketNotifier::activated, &app, [&] {
        // One datagram is one notification. Anything beyond 512 bytes of a datagram is cut off by
        // recv() and not delivered later.
        char dados[512];
        for (;;) {
            const ssize_t n = ::recv(fd, dados, sizeof(dados), 0);
            // On the nonblocking socket recv() returns -1 when the queue is empty, which is the
            // normal way out of this loop.
            if (n <= 0) break;
            mostrar(QString::fromLatin1(dados, int(n)));
        }
    });
    QObject::connect(&servidor, &QTcpServer::newConnection, &app, [&] {
        // One signal can stand for several waiting connections, so they are taken until none is
        // left.
        while (QTcpSocket* s = servidor.nextPendingConnection()) {
            // Each connection has its own buffer, so that partial lines of two senders do not mix.
            // Both handlers below share it, and it is freed when the last of them goes.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, buffer, &mostrar] {
                *buffer += s->readAll();
                // One line is enough to know: nobody sends a line this long.
                if (buffer->size() > 64 * 1024) buffer->clear();
                for (const QString& l : linhasCompletas(*buffer)) mostrar(l);
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, [s, buffer, &mostrar] {
                *buffer += s->readAll();
                // Ends a last line that came without its line end, so it is printed too. If
                // nothing was pending this only makes an empty line, which linhasCompletas drops.
                buffer->append('\r');
                for (const QString& l : linhasCompletas(*buffer)) mostrar(l);
                // Deferred, because the socket is still emitting the signal this handler answers;
                // deleting it directly would pull it away under its own code.
                s->deleteLater();
            });
        }
    });
    pararComSinais(app);
    // Control stays here while listening. The handlers refer to local variables of this function,
    // which is sound because they run inside this call.
    const int codigo = app.exec();
    ::close(fd);
    ::unlink(QFile::encodeName(caminho).constData());
    // quit() ends the loop with 0, so stopping by SIGINT, SIGTERM or --count counts as success.
    return codigo == 0 ? kSaidaOk : kSaidaFalha;
}

}  // namespace

// Reads the options once for the three commands, checks the port they share, then branches on the
// first positional argument. Each branch checks its own options before it starts any work.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zelvarctl");
    zelvar::installPortugueseCommandLineTexts();
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kAjuda));
    const QCommandLineOption host(
        QStringLiteral("host"),
        QStringLiteral("send: endereço do servidor; listen: endereço em que ouve o canal de "
                       "status (padrão 127.0.0.1, só este computador)."),
        QStringLiteral("H"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption porta(
        QStringLiteral("port"),
        QStringLiteral("send: porta de comandos (padrão 8378); listen: PORTACONTROLADOR "
                       "(padrão 8377)."),
        QStringLiteral("P"));
    const QCommandLineOption espera(
        QStringLiteral("wait"),
        QStringLiteral("send: segundos de espera pelas linhas de status após o último envio "
                       "(padrão 2)."),
        QStringLiteral("S"), QStringLiteral("2"));
    const QCommandLineOption home(
        QStringLiteral("home"),
        QStringLiteral("listen: pasta do socket de notificações, a pasta do servidor ou a de "
                       "[MainApp] NotificationFolder (padrão: a pasta atual); console-user: a "
                       "pasta do servidor."),
        QStringLiteral("DIR"));
    const QCommandLineOption contagem(
        QStringLiteral("count"), QStringLiteral("listen: termina após N linhas (padrão: nunca)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption controle(
        QStringLiteral("control"),
        QStringLiteral("console-user: o usuário pode iniciar e parar a comunicação."));
    const QCommandLineOption remover(QStringLiteral("remove"),
                                     QStringLiteral("console-user: tira o usuário."));
    parser.addOptions({host, porta, espera, home, contagem, controle, remover});
    parser.addPositionalArgument(QStringLiteral("comando"),
                                 QStringLiteral("send, listen ou console-user"));
    parser.addPositionalArgument(QStringLiteral("linhas"),
                                 QStringLiteral("send: as linhas de "
                                                "comando"),
                                 QStringLiteral("[LINHA...]"));
    zelvar::parseCommandLine(parser, app.arguments());

    const QStringList args = parser.positionalArguments();
    if (args.isEmpty()) {
        consoleErr() << "zelvarctl: diga send, listen ou console-user (zelvarctl --help)."
                     << Qt::endl;
        return kSaidaUso;
    }
    // Starts as true because an absent option is not converted. The -1 then marks "not given", and
    // each command replaces it with its own default.
    bool okPorta = true;
    const int numeroPorta = parser.isSet(porta) ? parser.value(porta).toInt(&okPorta) : -1;
    // A given negative number is refused explicitly, since -1 would otherwise pass for an absent
    // option. Zero is let through.
    if (!okPorta || numeroPorta > 65535 || (parser.isSet(porta) && numeroPorta < 0)) {
        consoleErr() << "zelvarctl: porta inválida: " << parser.value(porta) << Qt::endl;
        return kSaidaUso;
    }
    if (args[0] == QLatin1String("send")) {
        if (args.size() < 2) {
            consoleErr() << "zelvarctl: send precisa de ao menos uma linha." << Qt::endl;
            return kSaidaUso;
        }
        bool okEspera = false;
        // Checked only for send, so a bad --wait does not stop the other commands.
        const double segundos = parser.value(espera).toDouble(&okEspera);
        if (!okEspera || segundos < 0) {
            consoleErr() << "zelvarctl: espera inválida: " << parser.value(espera) << Qt::endl;
            return kSaidaUso;
        }
        // Without --port this connects to 8377 + 1 = 8378. The host may be a name, which the
        // socket resolves, and mid(1) leaves out the word "send" itself.
        return enviar(parser.value(host),
                      quint16(numeroPorta >= 0 ? numeroPorta : kPortaControladorPadrao + 1),
                      segundos, args.mid(1));
    }
    if (args[0] == QLatin1String("listen")) {
        bool okContagem = false;
        const int n = parser.value(contagem).toInt(&okContagem);
        if (!okContagem || n < 0) {
            consoleErr() << "zelvarctl: contagem inválida: " << parser.value(contagem) << Qt::endl;
            return kSaidaUso;
        }
        // QHostAddress only parses numeric addresses and does no lookup, so a host name ends up
        // null here and is refused.
        const QHostAddress endereco(parser.value(host));
        if (endereco.isNull()) {
            consoleErr() << "zelvarctl: endereço inválido: " << parser.value(host)
                         << " (um endereço IP)" << Qt::endl;
            return kSaidaUso;
        }
        const QString pasta = parser.isSet(home) ? parser.value(home) : QDir::currentPath();
        // The folder is made absolute first, so the messages show the full path. Without --port
        // the base port is used unchanged, one below the default of send.
        return ouvir(app, QDir(pasta).absolutePath(), endereco,
                     quint16(numeroPorta >= 0 ? numeroPorta : kPortaControladorPadrao), n);
    }
    if (args[0] == QLatin1String("console-user")) {
        // Exactly one name is accepted, so a password typed after it on the command line is
        // refused instead of ignored.
        if (args.size() != 2) {
            consoleErr() << "zelvarctl: console-user precisa de um nome." << Qt::endl;
            return kSaidaUso;
        }
        const QString pasta = parser.isSet(home) ? parser.value(home) : QDir::currentPath();
        // Here --home names the folder holding the user file. --control is passed on together with
        // --remove too, but has no effect on a removal.
        return consoleUser(QDir(pasta).absolutePath(), args[1], parser.isSet(controle),
                           parser.isSet(remover));
    }
    // Reached only when no branch above has returned, so a new command needs its branch before
    // this point.
    consoleErr() << "zelvarctl: comando desconhecido: " << args[0] << " (zelvarctl --help)."
                 << Qt::endl;
    return kSaidaUso;
}
