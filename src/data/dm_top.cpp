#include "data/dm_top.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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
#include "data/history_spool.h"
#include "data/history_writer.h"

namespace zelvar {

namespace {
// Files of an older site, taken into the journal once.
constexpr const char* kSpoolFileName = "historico-pendente.jsonl";
constexpr const char* kPendingTicketsFileName = "BilhetesPendentes.txt";
constexpr const char* kJournalFileName = "journal.jsonl";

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
      msgNaoGrataL1_(Centraliza16(QStringLiteral("ACESSO"))),
      msgNaoGrataL2_(Centraliza16(QStringLiteral("BLOQUEADO"))),
      journal_(QDir(home_).filePath(QString::fromLatin1(kJournalFileName)),
               [this](QtMsgType level, const QString& text) { this->log(text, level); }),
      decisoes_([this](QtMsgType level, const QString& l) { this->log(l, level); }),
      listas_([this](QtMsgType level, const QString& l) { this->log(l, level); }) {
    // The journal's and its writer's signals come from their threads: queued, handled here.
    connect(&journal_, &Journal::synced, this, &TDMTop::diarioAvancou, Qt::QueuedConnection);
    connect(
        &escritorDiario_, &JournalWriter::groupDone, this,
        [this] {
            if (auto feito = escritorDiario_.takeOutcome()) concluirGrupoDiario(*feito);
            escreverDiario();
        },
        Qt::QueuedConnection);
    novaTentativaDiario_.setSingleShot(true);
    novaTentativaDiario_.setInterval(1000);
    connect(&novaTentativaDiario_, &QTimer::timeout, this, &TDMTop::escreverDiario);
    juntarBilhetes_.setSingleShot(true);
    connect(&juntarBilhetes_, &QTimer::timeout, this, &TDMTop::escreverDiario);
}

TDMTop::~TDMTop() {
    // Passages decided in the last turn are not left behind.
    gravarPassagensPendentes();
    escritorDiario_.stop(kStopWriteMs);
    journal_.stop();
    decisoes_.stop();
    listas_.stop();
    buscas_.stop();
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
    // The journal is local: it keeps passages whether the database answers or not.
    if (!diarioAberto_) {
        QString porque;
        if (!abrirDiario(&porque))
            log(QStringLiteral("ERRO: não foi possível abrir o diário %1 (%2); as passagens vão "
                               "direto ao banco de dados.")
                    .arg(journal_.path(), porque),
                QtCriticalMsg);
    }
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
    settingsDiario_ = settings_;
    if (usarGateway_ && !decisoes_.running()) decisoes_.start(settings_);
    if (usarListas_ && !listas_.running()) listas_.start(settings_);
    if (usarBuscas_ && !buscas_.running()) {
        buscas_.start(settings_);
        textosRecusa_.textos();  // read before the first refusal needs them
    }
    if (diarioAberto_ && !std::exchange(antigosAssumidos_, true)) assumirArquivosAntigos();
    if (!marcasLidas_) {
        // The last ticket taken from each terminal: the database's marks, then the
        // journal's, which are newer.
        marcasLidas_ = true;
        QSqlQuery q(database());
        if (q.exec(QStringLiteral("SELECT TERMINAL, BILHETE FROM BILHETES_COLETADOS WHERE "
                                  "TERMINAL >= 0")))
            while (q.next()) {
                const int terminal = q.value(0).toInt();
                if (!ultimosBilhetes_.contains(terminal))
                    ultimosBilhetes_.insert(terminal,
                                            QByteArray::fromHex(q.value(1).toString().toLatin1()));
            }
    }
    escreverDiario();
    return true;
}

void TDMTop::Desconectar() {
    gravarPassagensPendentes();
    // Detached on purpose: the journal's writer reads where the database is anew.
    settingsDiario_.reset();
    // The writer's connection closes too: no connection stays attached to the database.
    escritorDiario_.stop(kStopWriteMs);
    decisoes_.stop();
    listas_.stop();
    buscas_.stop();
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
    // A lost connection is reopened at most once per interval, so a database that is
    // away does not slow every passage down.
    const qint64 now = clock().tickMs();
    if (lastReconnectMs_ && now - *lastReconnectMs_ < kReconnectIntervalMs) {
        reportDatabaseState(false);
        return false;
    }
    lastReconnectMs_ = now;
    if (settings_.location.path.isEmpty())
        settings_ = readDatabaseSettings(home_, ownSettingsFile_);
    QString why;
    if (abrirConexao(&why)) {
        log(QStringLiteral("Conexão com o banco de dados restabelecida."));
        reportDatabaseState(true);
        return true;
    }
    reportDatabaseState(false);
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

// The main application is told only when the table's setOnline returns true.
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
    // The site's own texts as the look-up gateway last read them: the loop never waits.
    if (usarBuscas_ && buscas_.running()) {
        const TextosBloqueio textos = textosRecusa_.textos();
        return zelvar::DescreveErro(codErro, &textos);
    }
    if (!conectado()) return zelvar::DescreveErro(codErro, nullptr);
    const TextosBloqueio textos = textosBloqueioFrom(database());
    return zelvar::DescreveErro(codErro, &textos);
}

int TDMTop::GravaHistoricoTop(const HistoricoPassagem& p) {
    if (p.cracha.isEmpty()) return 0;
    if (!p.importando && p.estado == QLatin1Char('L')) serviceMetrics().countPassage();

    // The refusal text as it is now, so a journalled row is written later as decided.
    HistoricoPassagem r = p;
    r.msgErro = p.codErro == kResultadoNaoGrata ? (msgNaoGrataL1_ + msgNaoGrataL2_).trimmed()
                                                : DescreveErro(p.codErro);
    const quint64 marca = ++ultimaMarca_;
    QString why;
    const bool agrupar = agruparOnline_ && !p.importando && diarioAberto_;
    // Journalled passages are older: while any wait, this one goes behind them, so the
    // history keeps its order.
    if (!agrupar && filaPassagens_.isEmpty()) {
        std::optional<int> numero = insertHistory(database(), r, &why);
        if (!numero && ensureConnected()) numero = insertHistory(database(), r, &why);
        if (numero) {
            if (!r.importando) InformaMonitor(notifier_, *numero, r.codErro);
            marcarDuraveis(marca);
            return *numero;
        }
    } else if (!agrupar) {
        why = QStringLiteral("há passagens anteriores aguardando o banco de dados");
    }
    if (!diarioAberto_) {
        log(QStringLiteral("ERRO: histórico do crachá %1 (terminal %2, %3) não gravado no banco "
                           "(%4) nem no diário %5.")
                .arg(r.cracha)
                .arg(r.numTerminal)
                .arg(r.horarioPassagem.toString(Qt::ISODate), why, journal_.path()),
            QtCriticalMsg);
        marcarDuraveis(marca);
        return 0;
    }
    JournalRecord registro;
    registro.lane = JournalLane::Passage;
    registro.row = r;
    const quint64 lugar = diarioAppend(registro);
    marcasNoDiario_.emplace_back(marca, lugar);
    ++passagensAceitas_;
    if (!p.importando) {
        aceitaPorCracha_.insert(p.cracha, passagensAceitas_);
        passagensRetendo_.journalled(p.cracha, quint64(passagensAceitas_));
    }
    if (!agrupar)
        log(QStringLiteral("Histórico do crachá %1 (terminal %2) não gravado no banco (%3); "
                           "guardado em %4 para gravação posterior.")
                .arg(r.cracha)
                .arg(r.numTerminal)
                .arg(why, journal_.path()),
            QtWarningMsg);
    escreverDiario();
    return 0;
}

bool TDMTop::journalTicket(JournalRecord record,
                           std::function<void(const JournalRecord&)> duravel) {
    if (!diarioAberto_) return false;
    record.lane = JournalLane::Ticket;
    ultimoBilheteNoDiario_ = diarioAppend(record);
    if (record.row) bilhetesRetendo_.journalled(record.row->cracha, ultimoBilheteNoDiario_);
    if (!record.ticket.isEmpty()) ultimosBilhetes_.insert(record.terminal, record.ticket);
    bilhetesAguardando_.emplace_back(record, std::move(duravel));
    escreverDiario();
    return true;
}

void TDMTop::ticketLinesWritten(quint64 seq, const SpoolKey& key) {
    if (seq <= ultimoBilheteNoArquivo_) return;
    ultimoBilheteNoArquivo_ = seq;
    if (!diarioAberto_) return;
    JournalRecord marca;
    marca.lane = JournalLane::FileMark;
    marca.key = key;
    journal_.append(marca);
    talvezAssentar();
}

void TDMTop::talvezAssentar() {
    if (filaPassagens_.isEmpty() && filaBilhetes_.isEmpty() &&
        ultimoBilheteNoArquivo_ >= ultimoBilheteNoDiario_)
        journal_.settledUpTo(journal_.lastSeq());
}

quint64 TDMTop::diarioAppend(JournalRecord& record) {
    const quint64 lugar = journal_.append(record);
    if (record.lane == JournalLane::Passage)
        filaPassagens_.append(record);
    else if (record.lane == JournalLane::Ticket)
        filaBilhetes_.append(record);
    return lugar;
}

void TDMTop::marcarDuraveis(quint64 marca) {
    if (marca <= marcaDuravel_) return;
    marcaDuravel_ = marca;
    if (aoDuravel_) aoDuravel_();
}

void TDMTop::diarioAvancou() {
    const quint64 sincronizado = journal_.durableSeq();
    std::optional<quint64> marca;
    while (!marcasNoDiario_.empty() && (marcasNoDiario_.front().second <= sincronizado ||
                                        marcasNoDiario_.front().second <= ultimaPassagemNoBanco_)) {
        marca = marcasNoDiario_.front().first;
        marcasNoDiario_.pop_front();
    }
    // A ticket is durable once synced; one in the database already (the journal failing)
    // was told when its group was done.
    std::vector<std::pair<JournalRecord, std::function<void(const JournalRecord&)>>> avisar;
    while (!bilhetesAguardando_.empty() && bilhetesAguardando_.front().first.seq <= sincronizado) {
        avisar.push_back(std::move(bilhetesAguardando_.front()));
        bilhetesAguardando_.pop_front();
    }
    if (marca) marcarDuraveis(*marca);
    for (const auto& a : avisar)
        if (linhasBilhetes_) linhasBilhetes_(a.first);
    // A listener may end this module: nothing of it is touched after them.
    for (auto& [r, f] : avisar)
        if (f) f(r);
}

void TDMTop::escreverDiario() {
    if (!escritorDiario_.idle()) return;
    if (!settingsDiario_) settingsDiario_ = readDatabaseSettings(home_, ownSettingsFile_);
    if (settingsDiario_->location.path.isEmpty()) return;
    // Online passages first: the people at the gates never wait behind a backlog.
    const bool passagens = !filaPassagens_.isEmpty();
    const bool bilhetes = !filaBilhetes_.isEmpty() && importarBilhete_;
    if (!passagens && !bilhetes) return;
    // Stored tickets that trickle in (one terminal answered one by one) are gathered for a
    // moment, so the writer makes one transaction of many, not one per ticket: nobody
    // waits for their rows.
    if (!passagens && filaBilhetes_.size() < JournalWriter::kGroupSize &&
        !bilhetesRetendo_.holding() && desdeGrupoDeBilhetes_.isValid() &&
        desdeGrupoDeBilhetes_.elapsed() < kJuntarBilhetesMs) {
        if (!juntarBilhetes_.isActive())
            juntarBilhetes_.start(int(kJuntarBilhetesMs - desdeGrupoDeBilhetes_.elapsed()));
        return;
    }
    if (!passagens) desdeGrupoDeBilhetes_.start();
    novaTentativaDiario_.stop();
    const JournalLane lane = passagens ? JournalLane::Passage : JournalLane::Ticket;
    const QList<JournalRecord>& fila = passagens ? filaPassagens_ : filaBilhetes_;
    QList<JournalRecord> grupo = fila.mid(0, JournalWriter::kGroupSize);
    emVoo_ = int(grupo.size());
    escritorDiario_.submit(lane, std::move(grupo), *settingsDiario_,
                           settingsDiario_->flags.dbAcesso, importarBilhete_);
}

void TDMTop::concluirGrupoDiario(const JournalWriter::Outcome& feito) {
    QList<JournalRecord>& fila =
        feito.lane == JournalLane::Passage ? filaPassagens_ : filaBilhetes_;
    emVoo_ = 0;
    if (feito.lane == JournalLane::Ticket) bilhetesGravados_ += feito.written;
    qsizetype saem = std::min<qsizetype>(feito.consumed, fila.size());
    std::vector<std::pair<JournalRecord, std::function<void(const JournalRecord&)>>> avisar;
    for (qsizetype i = 0; i < saem; ++i) {
        const JournalRecord& r = fila.at(i);
        if (r.lane == JournalLane::Passage) {
            const int numero = i < feito.numeros.size() ? feito.numeros.at(i) : 0;
            if (numero > 0 && r.row && !r.row->importando)
                InformaMonitor(notifier_, numero, r.row->codErro);
            ultimaPassagemNoBanco_ = r.seq;
            ++passagensAssentadas_;
        }
    }
    if (feito.status == JournalWriter::Status::Refused && saem < fila.size()) {
        // The database answers but will not take this record: retrying will not help. It
        // is set aside for a person to look at, and the records behind it go on.
        const JournalRecord& r = fila.at(saem);
        QString erro;
        const bool guardado = journal_.reject(r.toLine(), &erro);
        log(QStringLiteral("Registro do diário recusado pelo banco (%1: crachá %2, terminal %3); "
                           "%4.")
                .arg(feito.why, r.row ? r.row->cracha : QString())
                .arg(r.row ? r.row->numTerminal : r.terminal)
                .arg(guardado ? QStringLiteral("movido para %1").arg(journal_.rejectedPath())
                              : QStringLiteral("não foi possível guardá-lo em %1 (%2)")
                                    .arg(journal_.rejectedPath(), erro)),
            QtCriticalMsg);
        if (r.lane == JournalLane::Passage) {
            ultimaPassagemNoBanco_ = r.seq;
            ++passagensAssentadas_;
        }
        ++saem;
    }
    // Tickets in the database are durable whatever became of the journal's sync.
    const quint64 ultimo = saem > 0 ? fila.at(saem - 1).seq : 0;
    fila.remove(0, saem);
    if (feito.lane == JournalLane::Ticket && ultimo > 0) bilhetesRetendo_.settled(ultimo);
    if (feito.lane == JournalLane::Ticket && ultimo > 0)
        while (!bilhetesAguardando_.empty() && bilhetesAguardando_.front().first.seq <= ultimo) {
            avisar.push_back(std::move(bilhetesAguardando_.front()));
            bilhetesAguardando_.pop_front();
        }

    // Passages no longer go through the module's own connection, so nothing else on the loop
    // would find it broken by the same outage: messages, inspection, lists and the
    // terminals' rows would go on failing on it until a restart.
    if (feito.status == JournalWriter::Status::DatabaseAway || feito.reopened)
        conexaoPropriaSuspeita_ = true;
    if (feito.status != JournalWriter::Status::DatabaseAway) conferirConexaoPropria();
    if (feito.status == JournalWriter::Status::Fenced) {
        // A server of a pair that is standby keeps its records until it is active again.
        qCDebug(lcTrace).noquote() << QStringLiteral("diário aguardando: %1").arg(feito.why);
        novaTentativaDiario_.start();
    } else if (feito.status == JournalWriter::Status::DatabaseAway) {
        // The next attempt reads the settings again: the database may have moved.
        settingsDiario_.reset();
        diarioAguardando_ = true;
        qCDebug(lcTrace).noquote()
            << QStringLiteral("diário aguardando o banco de dados: %1").arg(feito.why);
        reportDatabaseState(false);
        novaTentativaDiario_.start();
    } else if (std::exchange(diarioAguardando_, false)) {
        reportDatabaseState(true);
    }
    talvezAssentar();
    publicarHistoricoAssentado();
    diarioAvancou();
    for (const auto& a : avisar)
        if (linhasBilhetes_) linhasBilhetes_(a.first);
    for (auto& [r, f] : avisar)
        if (f) f(r);
}

void TDMTop::conferirConexaoPropria() {
    if (!conexaoPropriaSuspeita_) return;
    // At most one attempt per reconnect interval; one that could not be made now is made
    // after a later group.
    if (ensureConnected()) conexaoPropriaSuspeita_ = false;
}

void TDMTop::gravarPassagensPendentes() {
    if (!diarioAberto_) return;
    journal_.waitDurable(kStopWriteMs);
    EscreveSpool(kStopWriteMs);
    diarioAvancou();
}

int TDMTop::EscreveSpool(int timeoutMs) {
    if (!diarioAberto_) return 0;
    QElapsedTimer tempo;
    tempo.start();
    int escritos = 0;
    // A group handed over before this call may bring the outcome of an older attempt: the
    // database is given up on only when a group of this call finds it away.
    int ausentes = 0;
    for (;;) {
        const int resta = int(timeoutMs - tempo.elapsed());
        if (resta <= 0) break;
        if (escritorDiario_.idle()) {
            // Whoever asks for the journal to be written waits for no more tickets.
            desdeGrupoDeBilhetes_.invalidate();
            escreverDiario();
            if (escritorDiario_.idle()) break;  // nothing to hand over
        }
        const auto feito = escritorDiario_.waitForOutcome(resta);
        if (!feito) break;
        escritos += feito->written;
        concluirGrupoDiario(*feito);
        if (feito->status == JournalWriter::Status::Fenced) break;
        if (feito->status == JournalWriter::Status::DatabaseAway && ++ausentes >= 2) break;
    }
    if (escritos > 0)
        log(QStringLiteral("%1 registro(s) do diário gravado(s) no banco de dados.").arg(escritos));
    return escritos;
}

void TDMTop::publicarHistoricoAssentado() {
    const qint64 assentadas = passagensAssentadas_;
    aceitaPorCracha_.removeIf([assentadas](const auto& e) { return e.value() <= assentadas; });
    decisoes_.historySettled(assentadas);
    passagensRetendo_.settled(quint64(assentadas));
}

bool TDMTop::abrirDiario(QString* why) {
    QList<JournalRecord> restantes;
    if (!journal_.open(&restantes, why)) return false;
    diarioAberto_ = true;
    // The tickets after the last file mark may not have their lines in the monthly file.
    qsizetype depoisDaMarca = 0;
    for (qsizetype i = 0; i < restantes.size(); ++i) {
        const JournalRecord& r = restantes.at(i);
        if (r.lane != JournalLane::FileMark) continue;
        for (qsizetype j = i - 1; j >= 0; --j)
            if (restantes.at(j).lane == JournalLane::Ticket && restantes.at(j).key == r.key) {
                depoisDaMarca = j + 1;
                break;
            }
    }
    for (qsizetype i = 0; i < restantes.size(); ++i) {
        const JournalRecord& r = restantes.at(i);
        if (r.lane == JournalLane::Passage) {
            filaPassagens_.append(r);
            ++passagensAceitas_;
            // An earlier run's passage holds its person's next decision like any other.
            if (r.row && !r.row->cracha.isEmpty()) {
                aceitaPorCracha_.insert(r.row->cracha, passagensAceitas_);
                passagensRetendo_.journalled(r.row->cracha, quint64(passagensAceitas_));
            }
        } else if (r.lane == JournalLane::Ticket) {
            filaBilhetes_.append(r);
            if (r.row) bilhetesRetendo_.journalled(r.row->cracha, r.seq);
            ultimoBilheteNoDiario_ = r.seq;
            if (i < depoisDaMarca)
                ultimoBilheteNoArquivo_ = r.seq;
            else
                linhasPorEscrever_.append(r);
            if (!r.ticket.isEmpty()) ultimosBilhetes_.insert(r.terminal, r.ticket);
        }
    }
    if (!restantes.isEmpty())
        log(QStringLiteral("Diário %1: %2 registro(s) de antes desta partida serão conferidos e "
                           "gravados no banco de dados.")
                .arg(journal_.path())
                .arg(filaPassagens_.size() + filaBilhetes_.size()));
    return true;
}

void TDMTop::assumirArquivosAntigos() {
    // An older site kept passages and tickets waiting for the database in files of their
    // own: they go into the journal once, in order, and the files go once that is synced.
    // Tickets of the older file the database already holds (up to the key stored with the
    // last group written from it) are left out; the rest take the journal's keys.
    struct Antigo {
        QString caminho;
        JournalLane lane;
    };
    const QList<Antigo> antigos{
        {QDir(home_).filePath(QString::fromLatin1(kSpoolFileName)), JournalLane::Passage},
        {QDir(home_).filePath(QString::fromLatin1(kPendingTicketsFileName)), JournalLane::Ticket}};
    SpoolKey escrito;
    {
        QSqlQuery q(database());
        if (q.exec(QStringLiteral("SELECT BILHETE FROM BILHETES_COLETADOS WHERE TERMINAL = %1")
                       .arg(JournalWriter::kTicketMark)) &&
            q.next())
            escrito = SpoolKey::fromText(
                QString::fromLatin1(QByteArray::fromHex(q.value(0).toString().toLatin1())));
    }
    QStringList tomados;
    for (const Antigo& a : antigos) {
        HistorySpool arquivo(a.caminho);
        if (arquivo.isEmpty()) continue;
        QStringList ilegiveis;
        const QList<KeyedHistoryRow> linhas = arquivo.loadKeyed(&ilegiveis);
        for (const QString& l : ilegiveis) journal_.reject(l.toUtf8());
        int levados = 0;
        for (const KeyedHistoryRow& l : linhas) {
            if (a.lane == JournalLane::Ticket && l.key.coveredBy(escrito)) continue;
            JournalRecord r;
            r.lane = a.lane;
            r.row = l.row;
            r.terminal = l.row.numTerminal;
            diarioAppend(r);
            if (r.lane == JournalLane::Passage) ++passagensAceitas_;
            // Their lines went to the monthly file when they arrived.
            if (r.lane == JournalLane::Ticket)
                ultimoBilheteNoArquivo_ = ultimoBilheteNoDiario_ = r.seq;
            ++levados;
        }
        log(QStringLiteral("%1 registro(s) de %2 levado(s) para o diário %3.")
                .arg(levados)
                .arg(a.caminho, journal_.path()));
        tomados << a.caminho;
    }
    if (tomados.isEmpty()) return;
    if (!journal_.waitDurable(kStopWriteMs)) return;  // kept: taken in again next time
    for (const QString& c : tomados) QFile::remove(c);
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

void TDMTop::setDecisionGateway(bool on, double deadlineSeconds, int connections) {
    usarGateway_ = on;
    decisoes_.setDeadlineSeconds(deadlineSeconds);
    decisoes_.setConnections(connections);
    if (!on) decisoes_.stop();
}

std::unique_ptr<PendingDecision> TDMTop::askDecision(const DecisionRequest& request,
                                                     std::function<void()> wake) {
    if (!usarGateway_) return nullptr;
    // Waits for the person's own passages accepted so far (none pending: no wait), and for
    // her stored tickets journalled so far, so the decision sees them; other people's
    // passages and tickets never hold it.
    // The decision is held here, not in the gateway's queue, so a held one holds nobody
    // else's; the gateway is still told what it must see.
    const qint64 passagens = aceitaPorCracha_.value(request.entrada.cracha, 0);
    const double prazo = decisoes_.deadlineSeconds();
    std::unique_ptr<PendingDecision> pedido = passagensRetendo_.ask(
        request, prazo,
        [this, passagens, prazo](const DecisionRequest& r, std::function<void()> acordar) {
            return bilhetesRetendo_.ask(
                r, prazo,
                [this, passagens](const DecisionRequest& r2, std::function<void()> acordar2) {
                    return decisoes_.submit(r2, passagens, std::move(acordar2));
                },
                std::move(acordar));
        },
        std::move(wake));
    if (bilhetesRetendo_.holding()) escreverDiario();
    return pedido;
}

bool TDMTop::ChecaDesabilitarCracha(const QString& cracha) {
    // With the passages in the journal, the badge is disabled behind its passage, by the
    // journal's writer: the loop does not wait on the database for it.
    if (agruparOnline_ && diarioAberto_) {
        JournalRecord r;
        r.lane = JournalLane::Passage;
        r.disableBadge = cracha;
        diarioAppend(r);
        ++passagensAceitas_;
        escreverDiario();
        return true;
    }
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

void TDMTop::setLookupGateway(bool on) {
    usarBuscas_ = on;
    if (!on) buscas_.stop();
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

// The first matching row is enough. False also covers a failed query; CONTAINING ignores case in
// Firebird.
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
