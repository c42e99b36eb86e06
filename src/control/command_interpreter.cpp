#include "control/command_interpreter.h"

#include <QPointer>

#include <algorithm>
#include <exception>

#include "bio/fingerprint_layer.h"
#include "control/command_server.h"
#include "control/command_target.h"
#include "data/main_app_notifier.h"
#include "data/pc_prints.h"
#include "data/terminal_table.h"

namespace zelvar {

namespace {

enum Comando {
    kIniciar = 0,
    kParar = 1,
    kLiberar = 7,
    kIncluirDigitalPc = 8,
    kExcluirDigital = 9,
    kMarcasOnline = 10,
    kReceberDigitais = 11,
    kEnviarDigitais = 12,
    kExcluirInativos = 13,
    kCadastrandoDigital = 14,
    kCadastroConcluido = 15,
    kExcluirDigitalPc = 16,
    kEnviarLista = 28,
    kEncerrar = 1126,
};

// The field at `i`, blanks trimmed; empty when the line has fewer fields.
QString campo(const QStringList& campos, int i) {
    // Only the upper end is checked, so `i` must not be negative; the callers pass constants.
    return i < campos.size() ? campos.at(i).trimmed() : QString();
}

// StrToIntDef: the field as a whole number, or `padrao` when it is missing or not one.
int inteiro(const QStringList& campos, int i, int padrao) {
    bool ok = false;
    // A missing field is read as an empty text and fails like "abc", so both give `padrao`. "-3"
    // is a valid number and comes back as it is, which leaves range checks to the caller.
    const int n = campo(campos, i).toInt(&ok);
    return ok ? n : padrao;
}

// A short, printable form of a line that could not be read, for a status or log text.
QString amostra(const QString& linha) {
    constexpr int kMaximo = 40;
    QString s;
    // Control characters become "?", so a received line cannot break a log line in two. A line of
    // 45 characters gives its first 40 and "...".
    for (const QChar c : linha.left(kMaximo)) s += c.isPrint() ? c : QChar(u'?');
    if (linha.size() > kMaximo) s += QStringLiteral("...");
    return s;
}

}  // namespace

CommandInterpreter::CommandInterpreter(CommandServer& servidor, CommandTarget& alvo,
                                       const TerminalTable* terminais, MainAppNotifier* notificador,
                                       LogSink log, QObject* parent)
    : QObject(parent),
      servidor_(servidor),
      alvo_(alvo),
      terminais_(terminais),
      notificador_(notificador),
      log_(std::move(log)) {
    // When both objects live in one thread, the command runs inside the server's emit and is over
    // before that emit returns.
    connect(&servidor_, &CommandServer::comandoRecebido, this,
            &CommandInterpreter::InterpretaComando);
}

void CommandInterpreter::log(const QString& texto, QtMsgType nivel) const {
    log_.write(nivel, texto);
}

void CommandInterpreter::InterpretaComando(const QString& linha) {
    const QStringList campos = (linha + QLatin1Char(';')).split(QLatin1Char(';'));
    bool ok = false;
    const int numero = campo(campos, 0).toInt(&ok);
    if (!ok) {
        invalido(linha);
        return;
    }
    log(QStringLiteral("Porta de comandos: comando %1 recebido.").arg(amostra(linha)));
    if (const QString espera = emEspera_ ? emEspera_() : QString();
        !espera.isEmpty() && numero != kEncerrar) {
        servidor_.SendStatus(espera);
        return;
    }
    try {
        switch (numero) {
            case kIniciar:
                if (!alvo_.comunicando()) alvo_.IniciaComunicacao();
                break;
            case kParar:
                if (alvo_.comunicando()) alvo_.PararPooling(0);
                break;
            case kLiberar:
                liberaTerminal(campos);
                break;
            case kMarcasOnline:
                reportarMarcas();
                break;
            case kCadastrandoDigital:
                alvo_.setCadastrandoDigitalSoftware(true);
                break;
            case kCadastroConcluido:
                alvo_.setCadastrandoDigitalSoftware(false);
                break;
            case kEnviarLista:
                enviarListas(campos);
                break;
            case kEncerrar:
                encerrar();
                break;
            case kIncluirDigitalPc:
                incluirDigitalPc(campos);
                break;
            case kExcluirDigitalPc:
                excluirDigitalPc(campos);
                break;
            case kExcluirDigital:
                excluirDigital(campos);
                break;
            case kReceberDigitais:
                if (const int terminal = inteiro(campos, 1, 0); terminal >= 1)
                    alvo_.ReceberDigitais(terminal);
                break;
            case kEnviarDigitais:
            case kExcluirInativos:
                porTerminalBiometrico(numero, inteiro(campos, 1, 0));
                break;
            default:
                servidor_.SendStatus(QStringLiteral("Comando desconhecido: %1").arg(numero));
                break;
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("Porta de comandos: falha no comando %1: %2")
                .arg(numero)
                .arg(QString::fromLocal8Bit(e.what())),
            QtCriticalMsg);
    } catch (...) {
        log(QStringLiteral("Porta de comandos: falha no comando %1.").arg(numero), QtCriticalMsg);
    }
}

void CommandInterpreter::invalido(const QString& linha) {
    const QString texto = linha.trimmed().isEmpty() ? QStringLiteral("(vazio)") : amostra(linha);
    log(QStringLiteral("Porta de comandos: linha inválida: ") + texto, QtWarningMsg);
    servidor_.SendStatus(QStringLiteral("Comando inválido: ") + texto);
}

// 7;terminal;direction;badge;meal code;release without checks
void CommandInterpreter::liberaTerminal(const QStringList& campos) {
    const int terminal = inteiro(campos, 1, 1);
    QString sentido = campo(campos, 2);
    if (sentido != QLatin1String("S") && sentido != QLatin1String("I") &&
        sentido != QLatin1String("D"))
        sentido = QStringLiteral("E");
    const QString cracha = campo(campos, 3);
    const int refeicao = inteiro(campos, 4, 0);
    const bool semCritica = campo(campos, 5) == QLatin1String("S");
    alvo_.LiberaTerminal(terminal, cracha, sentido, refeicao, semCritica, sentido);
}

// 8;FIR text;person code: the print joins the index and is kept for the next start.
void CommandInterpreter::incluirDigitalPc(const QStringList& campos) {
    const QString fir = campo(campos, 1);
    const int usuario = inteiro(campos, 2, 0);
    if (usuario <= 0) return;
    const auto falha = [this](const QString& motivo) {
        log(QStringLiteral("Erro ao incluir digital: ") + motivo, QtCriticalMsg);
    };
    if (!leitorPc_) return falha(QStringLiteral("não há leitor biométrico neste servidor"));
    if (!leitorPc_->addToIndex(fir, usuario))
        return falha(QStringLiteral("digital da pessoa %1 não aceita pelo leitor").arg(usuario));
    QString erro;
    if (digitaisPc_ && !digitaisPc_->gravar(usuario, fir, &erro))
        falha(
            QStringLiteral("digital da pessoa %1 não gravada no banco: %2").arg(usuario).arg(erro));
}

// 16;person code: out of the index, and out of the database so a restart does not bring
// it back.
void CommandInterpreter::excluirDigitalPc(const QStringList& campos) {
    const int usuario = inteiro(campos, 1, 0);
    const auto falha = [this](const QString& motivo) {
        log(QStringLiteral("Erro ao excluir digital: ") + motivo, QtCriticalMsg);
    };
    if (!leitorPc_) return falha(QStringLiteral("não há leitor biométrico neste servidor"));
    if (!leitorPc_->removeFromIndex(usuario))
        falha(QStringLiteral("a pessoa %1 não tem digital no leitor").arg(usuario));
    QString erro;
    if (digitaisPc_ && !digitaisPc_->excluir(usuario, &erro))
        falha(QStringLiteral("digitais da pessoa %1 não excluídas do banco: %2")
                  .arg(usuario)
                  .arg(erro));
}

void CommandInterpreter::reportarMarcas() {
    if (!terminais_) return;
    for (const TerminalTable::Row& r : terminais_->rows()) {
        // A row with no known state is reported as offline, so each row produces a message.
        const bool online = r.online.value_or(false);
        EnviaMsgPortix(notificador_, online ? kMsgTerminalOnline : kMsgTerminalOffline,
                       r.codTerminal, 0);
    }
}

// 28;0 for every terminal of the roster, 28;N for terminal N only.
void CommandInterpreter::enviarListas(const QStringList& campos) {
    bool ok = false;
    const int numero = campo(campos, 1).toInt(&ok);
    if (!ok || numero < 0) {
        invalido(campos.mid(0, campos.size() - 1).join(QLatin1Char(';')));
        return;
    }
    const QList<int> alvos = numero == 0 ? alvo_.numerosTerminais() : QList<int>{numero};
    for (const int n : alvos) {
        // Answered once the list is read: whether it fits is known then.
        alvo_.pedirEnvioDeLista(n, [servidor = &servidor_, n](const EnvioDeLista& envio) {
            if (envio.aceito && envio.deFora > 0)
                // Not "sent": the people left out are refused whenever the terminal is
                // offline.
                servidor->SendStatus(textoListaNaoCoube(n, envio.deFora, envio.pessoas));
            else if (envio.aceito)
                servidor->SendStatus(QStringLiteral("Lista enviada para o equipamento %1").arg(n));
            else
                servidor->SendStatus(
                    QStringLiteral("Erro ao enviar lista para o equipamento %1").arg(n));
        });
    }
}

// 9;terminal;badge: the badge's templates off every biometric terminal, or the one given.
void CommandInterpreter::excluirDigital(const QStringList& campos) {
    const QString cracha = campo(campos, 2);
    if (cracha.isEmpty() ||
        !std::all_of(cracha.begin(), cracha.end(), [](QChar c) { return c.isDigit(); })) {
        invalido(campos.mid(0, campos.size() - 1).join(QLatin1Char(';')));
        return;
    }
    porTerminal(inteiro(campos, 1, 0),
                [this, cracha](int n) { alvo_.ExcluirUmaDigital(cracha, n); });
}

void CommandInterpreter::porTerminal(int somente, const std::function<void(int)>& acao) {
    // The terminals may be read off the loop: the order is carried out when they are, if
    // this interpreter is still there.
    QPointer<CommandInterpreter> eu(this);
    alvo_.porTerminaisBiometricos(somente, [eu, acao](int n) {
        if (!eu) return;
        try {
            acao(n);
        } catch (const std::exception& e) {
            eu->log(QStringLiteral("Porta de comandos: terminal %1: %2")
                        .arg(n)
                        .arg(QString::fromLocal8Bit(e.what())),
                    QtCriticalMsg);
        }
    });
}

// 12;terminal and 13;terminal: every biometric terminal, or the one given. A template is
// marked sent by the terminals that received it, not here: a terminal that was away keeps
// its templates pending.
void CommandInterpreter::porTerminalBiometrico(int numero, int somente) {
    porTerminal(somente, [this, numero](int n) {
        if (numero == kEnviarDigitais)
            alvo_.EnviarDigitais(n);
        else
            alvo_.ExcluirDigitalInativos(n);
    });
}

void CommandInterpreter::encerrar() {
    // A remote close does not ask the operator: the main application decided it.
    log(QStringLiteral("Encerrando o servidor a pedido do Portix (comando 1126)."));
    // Communication stops before the callback that closes the server, and without asking
    // comunicando first as command 1 does. With no callback set, the command does no more than
    // this stop.
    alvo_.PararPooling(0);
    if (encerrar_) encerrar_();
}

}  // namespace zelvar
