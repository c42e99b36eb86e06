#include "data/dm_top.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <utility>

#include "common/clock.h"
#include "common/log_categories.h"
#include "common/service_metrics.h"
#include "common/text_helpers.h"
#include "data/connect_deadline.h"
#include "data/database_connection.h"
#include "data/db_helpers.h"
#include "data/descreve_erro_db.h"
#include "data/general_queries.h"
#include "data/history_writer.h"
#include "data/spool_drain.h"

namespace zelvar {

namespace {
constexpr const char* kSpoolFileName = "historico-pendente.jsonl";
constexpr quint8 kResultadoNaoGrata = 58;
}  // namespace

TDMTop::TDMTop(QString homeFolder, QString ownSettingsFile, MainAppNotifier* notifier, LogSink log,
               QObject* parent)
    : QObject(parent),
      home_(std::move(homeFolder)),
      ownSettingsFile_(std::move(ownSettingsFile)),
      connectionName_(QStringLiteral("zelvar-dmtop-") + QUuid::createUuid().toString()),
      notifier_(notifier),
      log_(std::move(log)),
      spool_(QDir(home_).filePath(QString::fromLatin1(kSpoolFileName))),
      msgNaoGrataL1_(Centraliza16(QStringLiteral("ACESSO"))),
      msgNaoGrataL2_(Centraliza16(QStringLiteral("BLOQUEADO"))),
      decisoes_([this](const QString& l) { this->log(l); }),
      listas_([this](QtMsgType level, const QString& l) { this->log(l, level); }) {
    gravarPendentes_.setSingleShot(true);
    gravarPendentes_.setInterval(0);
    connect(&gravarPendentes_, &QTimer::timeout, this, &TDMTop::entregarPassagensPendentes);
    // The writer's signal comes from its thread: queued, the group is finished here.
    connect(&escritorGrupos_, &HistoryGroupWriter::groupDone, this, [this] {
        concluirGrupo(false);
        entregarPassagensPendentes();
    });
}

TDMTop::~TDMTop() {
    // Passages decided in the last turn are not left behind.
    gravarPassagensPendentes();
    escritorGrupos_.stop();
    decisoes_.stop();
    listas_.stop();
    sdsDigital_.reset();
    // A connection an attempt is still opening is left to it: it is never touched again.
    if (QSqlDatabase::contains(connectionName_) && !tentativaPendente()) {
        QSqlDatabase::database(connectionName_, false).close();
        QSqlDatabase::removeDatabase(connectionName_);
    }
}

void TDMTop::log(const QString& text, QtMsgType level) const {
    if (log_)
        log_.write(level, text);
    else if (isWarningOrWorse(level))
        qCWarning(lcData).noquote() << text;
    else
        qCInfo(lcData).noquote() << text;
}

QSqlDatabase TDMTop::database() const {
    // While an attempt is opening the connection on its thread, there is none to use.
    if (tentativaPendente()) return QSqlDatabase();
    return QSqlDatabase::contains(connectionName_) ? QSqlDatabase::database(connectionName_, false)
                                                   : QSqlDatabase();
}

bool TDMTop::tentativaPendente() const {
    return tentativa_ && !tentativa_->finished();
}

bool TDMTop::abrirConexao(QString* why) {
    if (tentativaPendente()) {
        *why = QStringLiteral("a tentativa anterior de conexão ainda não terminou");
        return false;
    }
    tentativa_.reset();
    sdsDigital_.reset();
    QSqlDatabase db = prepareDatabase(connectionName_, settings_, why);
    if (!db.isValid()) return false;
    auto tentativa = ConnectAttempt::start(std::move(db));
    if (!tentativa->waitFor(std::chrono::seconds(settings_.connectTimeoutSeconds))) {
        tentativa_ = std::move(tentativa);
        *why = QStringLiteral("tempo de conexão esgotado: o banco de dados não respondeu em %1 s")
                   .arg(settings_.connectTimeoutSeconds);
        return false;
    }
    if (tentativa->succeeded()) return true;
    *why = tentativa->error();
    return false;
}

bool TDMTop::conectado() const {
    return database().isOpen();
}

bool TDMTop::Conectar(QString* error) {
    settings_ = readDatabaseSettings(home_, ownSettingsFile_);
    lastReconnectMs_ = clock().tickMs();
    for (const QString& w : settings_.warnings) log(w, QtWarningMsg);
    // Where it goes (never the password) before the attempt, which may take the whole
    // connect time-out.
    if (settings_.problem.isEmpty() && !tentativaPendente())
        log(QStringLiteral("Conectando ao banco de dados (%1; limite de %2 s).")
                .arg(describeDatabase(settings_))
                .arg(settings_.connectTimeoutSeconds));
    QString why;
    if (!abrirConexao(&why)) {
        if (error) *error = why;
        log(QStringLiteral("Falha ao conectar ao banco de dados (%1): %2")
                .arg(describeDatabase(settings_), why),
            QtCriticalMsg);
        return false;
    }
    log(QStringLiteral("Conectado ao banco de dados (%1).").arg(describeDatabase(settings_)));
    if (usarGateway_ && !decisoes_.running()) decisoes_.start(settings_);
    if (usarListas_ && !listas_.running()) listas_.start(settings_);
    if (!spool_.isEmpty()) EscreveSpool();
    return true;
}

void TDMTop::Desconectar() {
    gravarPassagensPendentes();
    // The writer's connection closes too: no connection stays attached to the database.
    escritorGrupos_.stop();
    decisoes_.stop();
    listas_.stop();
    sdsDigital_.reset();
    if (QSqlDatabase::contains(connectionName_)) database().close();
}

bool TDMTop::ensureConnected() {
    if (databaseAnswers(database())) {
        // Opened late by an attempt that outlived its time-out.
        if (std::exchange(tentativa_, nullptr)) {
            log(QStringLiteral("Conexão com o banco de dados restabelecida."));
            reportDatabaseState(true);
        }
        return true;
    }
    reportDatabaseState(false);
    // A lost connection is reopened at most once per interval, so a database that is
    // away does not slow every passage down.
    const qint64 now = clock().tickMs();
    if (lastReconnectMs_ && now - *lastReconnectMs_ < kReconnectIntervalMs) return false;
    lastReconnectMs_ = now;
    if (settings_.location.path.isEmpty())
        settings_ = readDatabaseSettings(home_, ownSettingsFile_);
    QString why;
    if (abrirConexao(&why)) {
        log(QStringLiteral("Conexão com o banco de dados restabelecida."));
        reportDatabaseState(true);
        return true;
    }
    return false;
}

void TDMTop::reportDatabaseState(bool disponivel) {
    if (bancoAusente_ != disponivel) return;
    bancoAusente_ = !disponivel;
    const QString texto = disponivel
                              ? QStringLiteral("Banco de dados disponível novamente (%1).")
                                    .arg(describeDatabase(settings_))
                              : QStringLiteral(
                                    "Banco de dados indisponível (%1); passagens guardadas para "
                                    "gravação posterior.")
                                    .arg(describeDatabase(settings_));
    log(texto, disponivel ? QtInfoMsg : QtWarningMsg);
    if (estadoBanco_) estadoBanco_(disponivel, texto);
}

bool TDMTop::CarregaTerminais() {
    QString why;
    const bool ok = terminais_.load(database(), &why);
    if (!ok) log(QStringLiteral("Não foi possível ler os terminais: %1").arg(why), QtCriticalMsg);
    return ok;
}

void TDMTop::CarregaBloquearRepetidos() {
    bloquearRepetidos_ = readValidarRepetidosColeta(ownSettingsFile_);
}

void TDMTop::setMsgNaoGrata(const QString& linha1, const QString& linha2) {
    msgNaoGrataL1_ = linha1;
    msgNaoGrataL2_ = linha2;
}

void TDMTop::setOnLine(int codTerminal, bool status) {
    if (terminais_.setOnline(codTerminal, status))
        EnviaMsgPortix(notifier_, status ? kMsgTerminalOnline : kMsgTerminalOffline, codTerminal,
                       0);
}

void TDMTop::markAllOffline(const QList<int>& roster) {
    QList<int> codigos;
    for (const TerminalTable::Row& r : terminais_.rows()) codigos << r.codTerminal;
    // A terminal of the roster missing from the table (it was never loaded) is still said.
    for (int numero : roster)
        if (!codigos.contains(numero)) codigos << numero;
    for (int codigo : codigos) {
        // Stopping is not a lost connection.
        terminais_.setOnline(codigo, false, false);
        EnviaMsgPortix(notifier_, kMsgTerminalOffline, codigo, 0);
    }
}

void TDMTop::setVersao(int codTerminal, const QString& versao) {
    terminais_.setVersao(codTerminal, versao);
}

void TDMTop::setUltimoEvento(int codTerminal, const QString& evento, int resultado) {
    terminais_.setUltimoEvento(codTerminal, evento, resultado);
}

QString TDMTop::DescreveErro(quint16 codErro) {
    if (!conectado()) return zelvar::DescreveErro(codErro, nullptr);
    const TextosBloqueio textos = textosBloqueioFrom(database());
    return zelvar::DescreveErro(codErro, &textos);
}

int TDMTop::GravaHistoricoTop(const HistoricoPassagem& p) {
    if (p.cracha.isEmpty()) return 0;
    if (!p.importando && p.estado == QLatin1Char('L')) serviceMetrics().countPassage();

    const HistoryRecord r = historyRecordOf(p, p.codErro == kResultadoNaoGrata
                                                   ? (msgNaoGrataL1_ + msgNaoGrataL2_).trimmed()
                                                   : DescreveErro(p.codErro));
    const quint64 marca = ++ultimaMarca_;
    if (agruparOnline_ && !p.importando) {
        // The passages of this turn share one commit at its end; durable once it is done.
        passagensPendentes_.append(r);
        aceitaPorCracha_.insert(p.cracha, ++passagensAceitas_);
        if (!gravarPendentes_.isActive()) gravarPendentes_.start();
        return 0;
    }
    // Queued passages are older: they go first, so the history keeps its order.
    gravarPassagensPendentes();
    const int numero = gravarOuGuardar(r);
    marcarDuraveis(marca);
    return numero;
}

void TDMTop::marcarDuraveis(quint64 marca) {
    if (marca <= marcaDuravel_) return;
    marcaDuravel_ = marca;
    if (aoDuravel_) aoDuravel_();
}

void TDMTop::gravarPassagensPendentes() {
    concluirGrupo(true);
    entregarPassagensPendentes();
    concluirGrupo(true);
}

void TDMTop::entregarPassagensPendentes() {
    gravarPendentes_.stop();
    // A group in flight: these rows follow it, handed over when it is done.
    if (passagensPendentes_.isEmpty() || !escritorGrupos_.idle()) return;
    // Older rows waiting in the spool go first; while any remain, the rows follow them
    // one by one.
    if (!spool_.isEmpty()) EscreveSpool();
    QList<HistoryRecord> grupo = std::exchange(passagensPendentes_, {});
    // The queued rows are the newest: the last of them is the last passage taken.
    const quint64 marca = ultimaMarca_;
    if (!spool_.isEmpty()) {
        for (const HistoryRecord& r : grupo) gravarOuGuardar(r);
        marcarDuraveis(marca);
        publicarHistoricoAssentado();
        return;
    }
    passagensEmVoo_ = int(grupo.size());
    marcaEmVoo_ = marca;
    escritorGrupos_.submit(std::move(grupo), settings_);
}

void TDMTop::concluirGrupo(bool esperar) {
    std::optional<HistoryGroupWriter::Outcome> feito =
        esperar ? escritorGrupos_.waitForOutcome() : escritorGrupos_.takeOutcome();
    if (!feito) return;
    passagensEmVoo_ = 0;
    const QList<HistoryRecord>& grupo = feito->rows;
    if (feito->numeros) {
        // Committed: durable before anyone is told.
        marcarDuraveis(marcaEmVoo_);
        for (qsizetype i = 0; i < grupo.size(); ++i)
            if (grupo[i].informarMonitor)
                InformaMonitor(notifier_, feito->numeros->at(i), grupo[i].codErro);
    } else {
        // Nothing of the group was written (rolled back). One row may be the one the
        // database refuses: row by row, each refused or unwritten row goes to the spool as
        // it always did.
        for (const HistoryRecord& r : grupo) gravarOuGuardar(r);
        marcarDuraveis(marcaEmVoo_);
    }
    publicarHistoricoAssentado();
}

void TDMTop::publicarHistoricoAssentado() {
    const qint64 assentadas = passagensAceitas_ - passagensPendentes();
    aceitaPorCracha_.removeIf([assentadas](const auto& e) { return e.value() <= assentadas; });
    decisoes_.historySettled(assentadas);
}

int TDMTop::gravarOuGuardar(const HistoryRecord& r) {
    // A group being committed and older rows waiting in the spool go first, so the
    // history keeps its order.
    concluirGrupo(true);
    if (!spool_.isEmpty()) EscreveSpool();

    QString why;
    std::optional<int> numero;
    if (spool_.isEmpty()) {
        numero = insertHistory(database(), r, &why);
        if (!numero && ensureConnected()) numero = insertHistory(database(), r, &why);
    } else {
        why = QStringLiteral("há passagens anteriores aguardando o banco de dados");
    }
    if (numero) {
        if (r.informarMonitor) InformaMonitor(notifier_, *numero, r.codErro);
        return *numero;
    }

    QString spoolError;
    if (spool_.append(r, &spoolError)) {
        log(QStringLiteral("Histórico do crachá %1 (terminal %2) não gravado no banco (%3); "
                           "guardado em %4 para gravação posterior.")
                .arg(r.cracha)
                .arg(r.terminal)
                .arg(why, spool_.filePath()),
            QtWarningMsg);
    } else {
        log(QStringLiteral("ERRO: histórico do crachá %1 (terminal %2, %3) não gravado no banco "
                           "(%4) nem em %5 (%6).")
                .arg(r.cracha)
                .arg(r.terminal)
                .arg(r.dataHora.toString(Qt::ISODate), why, spool_.filePath(), spoolError),
            QtCriticalMsg);
    }
    return 0;
}

int TDMTop::EscreveSpool() {
    // The spool holds older rows than any group in flight, but a group is handed over only
    // while the spool is empty; waiting for it keeps the order whoever calls this.
    concluirGrupo(true);
    if (spool_.isEmpty() || !ensureConnected()) return 0;
    SpoolDrain drain;
    drain.write = [this](const HistoryRecord& row, QString* why) {
        const auto numero = insertHistory(database(), row, why);
        if (!numero)
            return databaseAnswers(database()) ? SpoolRowResult::Refused
                                               : SpoolRowResult::DatabaseAway;
        if (row.informarMonitor) InformaMonitor(notifier_, *numero, row.codErro);
        return SpoolRowResult::Written;
    };
    drain.log = [this](const QString& line) { log(line); };
    drain.unreadableLine = QStringLiteral("Linha ilegível do histórico pendente movida para %1.");
    drain.refusedLine = [](const HistoryRecord&, const QString& why, const QString& rejected) {
        return QStringLiteral("Histórico pendente recusado pelo banco (%1); movido para %2.")
            .arg(why, rejected);
    };
    const int written = drainSpool(spool_, drain);
    if (written > 0)
        log(QStringLiteral("%1 passagem(ns) pendente(s) gravada(s) no banco de dados.")
                .arg(written));
    return written;
}

quint8 TDMTop::LiberaAcessoPedestre(const LiberaAcessoEntrada& in, LiberaAcessoSaida& out) {
    QString why;
    QElapsedTimer duracao;
    duracao.start();
    const quint8 r = zelvar::LiberaAcessoPedestre(database(), in, out, &why);
    serviceMetrics().recordDatabaseCall(duracao.nsecsElapsed() / 1000);
    if (r == kResultadoFalhaAcesso && !why.isEmpty()) {
        log(QStringLiteral("Falha ao consultar o acesso do crachá %1: %2").arg(in.cracha, why),
            QtCriticalMsg);
        ensureConnected();
    }
    return r;
}

bool TDMTop::LiberacaoAgendamento(int& resultado, int codPedestre) {
    return zelvar::LiberacaoAgendamento(resultado, codPedestre, database());
}

void TDMTop::setDecisionGateway(bool on, double deadlineSeconds) {
    usarGateway_ = on;
    decisoes_.setDeadlineSeconds(deadlineSeconds);
    if (!on) decisoes_.stop();
}

std::unique_ptr<PendingDecision> TDMTop::askDecision(const DecisionRequest& request,
                                                     std::function<void()> wake) {
    if (!usarGateway_) return nullptr;
    // Waits for the person's own passages accepted so far (none pending: no wait), so the
    // decision sees them; a commit of other people's passages never holds it.
    return decisoes_.submit(request, aceitaPorCracha_.value(request.entrada.cracha, 0),
                            std::move(wake));
}

bool TDMTop::ChecaDesabilitarCracha(const QString& cracha) {
    return zelvar::ChecaDesabilitarCracha(cracha, database());
}

std::optional<int> TDMTop::RetornaCodigoPedestreFromCracha(const QString& cracha) {
    return zelvar::RetornaCodigoPedestreFromCracha(cracha, database());
}

std::optional<QString> TDMTop::getCrachaPedestre(int codigo) {
    return zelvar::getCrachaPedestre(codigo, database());
}

QList<TUsuarioLista> TDMTop::SelecionarUsuariosOFF(int terminal, bool todos) {
    QList<TUsuarioLista> list;
    QSqlQuery q(database());
    q.setForwardOnly(true);
    QString sql = QStringLiteral(
        "SELECT DISTINCT P.CODIGO, P.CRACHA FROM PEDESTRES P "
        "INNER JOIN TERMINAIS_PEDESTRES TP ON TP.CODPEDESTRE = P.CODIGO "
        "WHERE P.ATIVO = 'S' AND TP.CODTERMINAL = ?");
    if (!todos) sql += QStringLiteral(" AND P.ALTERADO = 'S'");
    if (q.prepare(sql)) {
        q.addBindValue(terminal);
        if (q.exec()) {
            while (q.next())
                list.append(TUsuarioLista(RemoverZeroEsquerda(q.value(1).toString().trimmed())));
            return list;
        }
    }
    log(QStringLiteral("Não foi possível ler a lista off-line do terminal %1: %2")
            .arg(terminal)
            .arg(databaseErrorText(q.lastError())),
        QtCriticalMsg);
    return list;
}

void TDMTop::setOfflineListBuilder(bool on) {
    usarListas_ = on;
    if (!on) listas_.stop();
}

std::unique_ptr<PendingOfflineList> TDMTop::askOfflineList(
    int terminal, int digits, std::function<void()> wake,
    std::function<void(const OfflineListAnswer&)> told) {
    if (!usarListas_) return nullptr;
    return listas_.submit(terminal, digits, std::move(wake), std::move(told));
}

bool TDMTop::UsaTatuVeridact() {
    QSqlQuery q(database());
    q.setForwardOnly(true);
    return q.exec(QStringLiteral("SELECT CODTERMINAL FROM TERMINAIS T WHERE T.EMOPERACAO = 'S' AND "
                                 "T.MODELOTERMINAL CONTAINING 'ORBITA' AND T.KORVEL_TATU = 'S'")) &&
           q.next() && q.value(0).toInt() > 0;
}

std::optional<GeneralSettings> TDMTop::Configuracoes(bool reler) {
    if (reler || !configs_) {
        QString why;
        const QSqlRecord fresh = lerConfiguracoesGerais(database(), &why);
        if (fresh.isEmpty()) {
            log(QStringLiteral("Não foi possível ler as configurações gerais: %1").arg(why),
                QtCriticalMsg);
        } else {  // a failed reread keeps the last good settings
            QStringList problems;
            configs_ = GeneralSettings::fromRecord(fresh, &problems);
            logNewProblems(problems, settingsProblems_);
        }
    }
    return configs_;
}

QList<TerminalRow> TDMTop::PesquisaTerminais() {
    QString why;
    const QList<QSqlRecord> records = pesquisarTerminais(database(), &why);
    if (!why.isEmpty())
        log(QStringLiteral("Não foi possível ler os terminais: %1").arg(why), QtCriticalMsg);
    QList<TerminalRow> rows;
    QStringList problems;
    for (const QSqlRecord& record : records) {
        QStringList own;
        rows.append(TerminalRow::fromRecord(record, &own));
        problems += own;
    }
    logNewProblems(problems, terminalProblems_);
    return rows;
}

void TDMTop::logNewProblems(const QStringList& problems, QStringList& logged) {
    for (const QString& p : problems)
        if (!logged.contains(p)) log(p, QtWarningMsg);
    logged = problems;
}

QSqlQuery* TDMTop::SetSqlDigitais() {
    sdsDigital_ = std::make_unique<QSqlQuery>(database());
    sdsDigital_->setForwardOnly(true);
    if (!sdsDigital_->exec(getSqlDigitais(BASE_MENSALIDADES(), false))) {
        log(QStringLiteral("Não foi possível ler as digitais: %1")
                .arg(databaseErrorText(sdsDigital_->lastError())),
            QtCriticalMsg);
        sdsDigital_.reset();
    }
    return sdsDigital_.get();
}

}  // namespace zelvar
