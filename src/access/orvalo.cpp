/*
 * Asks an outside TCP service whether a person and a vehicle may pass, and settles on the
 * configured default when no answer comes. OrvaloAuthorization keeps the settings and reads the
 * enrolment number and plate; TOrvalo carries one question. Its socket handlers only record what
 * happened and wake the caller; the decision is taken in resposta and then stays fixed.
 * lerPergunta waits on the database, whereas perguntar needs the event loop for its socket.
 */
#include "access/orvalo.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <stdexcept>

#include "access/site_queries.h"
#include "common/clock.h"
#include "common/log_categories.h"
#include "common/log_line.h"
#include "common/text_helpers.h"
#include "common/win1252.h"
#include "data/general_queries.h"
#include "data/row_reader.h"

namespace zelvar {

namespace {

// Seconds on the tick clock, not the time of day; the instant handed to resposta must be on the
// same scale.
double agora() {
    return double(clock().tickMs()) / 1000.0;
}

// An unknown code or a NULL gives empty text, not a failure, so the question is still sent with
// that part blank or all padding.
QString primeiroValor(const QSqlDatabase& db, const QString& sql, int codigo) {
    QSqlQuery q = consultar(db, sql, {codigo});
    return q.next() ? q.value(0).toString().trimmed() : QString();
}

}  // namespace

OrvaloSettings OrvaloSettings::fromRecord(const QSqlRecord& record, QStringList* problems) {
    RowReader r(record, QStringLiteral("Configurações gerais"));
    OrvaloSettings s;
    s.servidor = r.text("ORVANE_SERVIDOR").trimmed();
    s.porta = r.number("ORVANE_PORTA", 0, 0, 65535);
    const int t = r.number("ORVANE_TIMEOUT", 0);
    s.timeoutSegundos = t > 0 ? t : kTimeoutPadraoSegundos;
    const QString acao = r.text("ORVANE_ACAO").trimmed();
    // Only an exact capital "L" or an empty setting grants; anything else, "l" included, refuses.
    s.liberaSemResposta = acao.isEmpty() || acao == QLatin1String("L");
    if (problems) *problems = r.problems();
    return s;
}

// Enrolment "1234" with plate "abc-1d23" gives "0000000000001234;ABC1D23". The plate is copied
// first because remove changes the string in place.
QByteArray pedidoOrvalo(const QString& matricula, const QString& placa) {
    return toWin1252(LPad(matricula, 16, QStringLiteral("0"), true) + u';' +
                     QString(placa).remove(u'-').toUpper());
}

TOrvalo::TOrvalo(const OrvaloSettings& configs, QByteArray pedido, std::function<void()> acordar)
    : configs_(configs),
      pedido_(std::move(pedido)),
      acordar_(std::move(acordar)),
      TimeOut(configs.timeoutSegundos > 0 ? configs.timeoutSegundos
                                          : OrvaloSettings::kTimeoutPadraoSegundos) {
    // The first time limit starts here, so looking up the host name counts against it as well.
    inicioFase_ = agora();
    if (configs_.servidor.isEmpty() || configs_.porta <= 0) {
        // No wake call follows: the caller finds the default decided at its first resposta.
        falha_ = QStringLiteral("servidor ou porta não configurados");
        return;
    }
    // The handlers are attached before connecting starts, so no signal can be missed.
    connect(&ClientSocket, &QTcpSocket::connected, this, &TOrvalo::aoConectar);
    connect(&ClientSocket, &QTcpSocket::readyRead, this, &TOrvalo::pClientSocketRead);
    connect(&ClientSocket, &QTcpSocket::errorOccurred, this, &TOrvalo::pClientSocketError);
    ClientSocket.connectToHost(configs_.servidor, quint16(configs_.porta));
}

TOrvalo::~TOrvalo() {
    encerrar();
}

void TOrvalo::encerrar() {
    // Detached before the abort, so that closing the socket cannot call back into an object
    // already decided or being destroyed. It also means no wake call comes after this.
    QObject::disconnect(&ClientSocket, nullptr, this, nullptr);
    ClientSocket.abort();
}

void TOrvalo::aoConectar() {
    conectado_ = true;
    // With a limit of 2 seconds a question may thus take up to 2 to connect and 2 more to be
    // answered. The wake call below lets the caller pick up the later prazo.
    inicioFase_ = agora();  // the answer has its own time limit
    Resposta.clear();
    ClientSocket.write(pedido_);
    if (acordar_) acordar_();
}

void TOrvalo::pClientSocketRead() {
    // More than a few bytes is a refusal anyway: no more is kept.
    Resposta += ClientSocket.read(qMax<qint64>(0, kRespostaMaxima - Resposta.size()));
    // The surplus is read and dropped, so it does not pile up in the socket's buffer.
    ClientSocket.readAll();
    if (acordar_) acordar_();
}

// Qt reports a close by the other side as an error too, so an ordinary end of connection also
// arrives here.
void TOrvalo::pClientSocketError() {
    // A connection closed after the answer came changes nothing; any other failure ends
    // the question now rather than at its time limit.
    if (!Resposta.isEmpty() || final_) return;
    falha_ = libraryText(u"Qt", ClientSocket.errorString());
    if (acordar_) acordar_();
}

double TOrvalo::prazo() const {
    return inicioFase_ + TimeOut;
}

// Setting final_ makes the default binding: later calls return it without logging again, and an
// answer arriving late cannot overturn it.
ExternalQuery::Estado TOrvalo::padrao(const QString& motivo) {
    final_ = configs_.liberaSemResposta ? Estado::Permitido : Estado::Recusado;
    qCWarning(lcMachine).noquote()
        << QStringLiteral("Orvalo %1:%2 sem resposta (%3); acesso %4 por ORVANE_ACAO.")
               .arg(configs_.servidor)
               .arg(configs_.porta)
               .arg(motivo, configs_.liberaSemResposta ? QStringLiteral("liberado")
                                                       : QStringLiteral("recusado"));
    encerrar();
    return *final_;
}

// The order matters: an answer already received wins over a failure or an expired limit, even when
// the caller looks only after prazo. Whatever has arrived by then counts as the whole answer; no
// more is awaited.
ExternalQuery::Estado TOrvalo::resposta(double instante) {
    if (final_) return *final_;
    if (!Resposta.isEmpty()) {
        // Exactly "1" lets the pair pass; any other text refuses.
        final_ = Resposta == "1" ? Estado::Permitido : Estado::Recusado;
        encerrar();
        return *final_;
    }
    if (!falha_.isEmpty()) return padrao(falha_);
    if (instante >= prazo())
        return padrao(conectado_ ? QStringLiteral("tempo esgotado aguardando a resposta")
                                 : QStringLiteral("tempo esgotado ao conectar"));
    return Estado::Aguardando;
}

OrvaloAuthorization::OrvaloAuthorization(std::function<QSqlDatabase()> conexao)
    : conexao_(std::move(conexao)) {}

bool OrvaloAuthorization::recarregar(QString* erro) {
    QString motivo;
    const QSqlRecord r = lerConfiguracoesGerais(conexao_(), &motivo);
    // An empty record means the read failed; configs_ is left untouched so the earlier settings
    // stay in force.
    if (r.isEmpty()) {
        if (erro) *erro = motivo;
        return false;
    }
    QStringList problemas;
    configs_ = OrvaloSettings::fromRecord(r, &problemas);
    for (const QString& p : std::as_const(problemas)) qCWarning(lcData).noquote() << p;
    return true;
}

std::unique_ptr<ExternalQuery> OrvaloAuthorization::VerificaAcesso(int CodPedestre, int CodVeiculo,
                                                                   std::function<void()> acordar) {
    return perguntar(lerPergunta(CodPedestre, CodVeiculo), std::move(acordar));
}

OrvaloAuthorization::Pergunta OrvaloAuthorization::lerPergunta(int CodPedestre, int CodVeiculo) {
    // If this read fails too, the defaults apply: their empty server makes TOrvalo decide at once,
    // and liberaSemResposta is true, so the pair passes.
    if (!configs_) recarregar();
    Pergunta p;
    p.configs = configs_.value_or(OrvaloSettings{});
    try {
        const QSqlDatabase db = conexao_();
        const QString matricula = primeiroValor(
            db, QStringLiteral("SELECT MATRICULA FROM PEDESTRES WHERE CODIGO = ?"), CodPedestre);
        const QString placa = primeiroValor(
            db, QStringLiteral("SELECT PLACA FROM VEICULO WHERE CODVEICULO = ?"), CodVeiculo);
        p.pedido = pedidoOrvalo(matricula, placa);
    } catch (const std::exception& e) {
        qCWarning(lcData).noquote()
            << QStringLiteral(
                   "Orvalo: pessoa %1 ou veículo %2 ilegível (%3); acesso %4 por "
                   "ORVANE_ACAO.")
                   .arg(CodPedestre)
                   .arg(CodVeiculo)
                   .arg(QString::fromLocal8Bit(e.what()), p.configs.liberaSemResposta
                                                              ? QStringLiteral("liberado")
                                                              : QStringLiteral("recusado"));
        // Marks the question as already answered, so perguntar opens no connection for a request
        // that could not be built.
        p.padrao = p.configs.liberaSemResposta;
    }
    return p;
}

std::unique_ptr<ExternalQuery> OrvaloAuthorization::perguntar(const Pergunta& pergunta,
                                                              std::function<void()> acordar) {
    // `acordar` is dropped here, as the answer is ready from the first resposta call and nothing
    // will arrive later.
    if (pergunta.padrao) return std::make_unique<AnsweredQuery>(*pergunta.padrao);
    return std::make_unique<TOrvalo>(pergunta.configs, pergunta.pedido, std::move(acordar));
}

}  // namespace zelvar
