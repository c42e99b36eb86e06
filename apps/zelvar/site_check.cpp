/*
 * Gathers what a server start on a home folder depends on into one ordered list of findings, and
 * turns that list into printed lines and a verdict. checkSite creates the list and lends it by
 * reference to the helpers, so the order of the calls is the order the operator reads. The
 * server's own settings are read first because the link, health and console checks take their
 * values from them. A failed check does not end the run: only the checks that need its result are
 * left out. The verdict looks at errors alone, so a site with warnings can still start.
 */
#include "site_check.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QTcpServer>
#include <QUuid>
#include <algorithm>
#include <chrono>

#include "common/command_line.h"
#include "common/console_streams.h"
#include "data/connect_deadline.h"
#include "data/database_connection.h"
#include "data/database_settings.h"
#include "data/general_queries.h"
#include "data/general_settings.h"
#include "data/link_settings.h"
#include "data/server_settings.h"
#include "dbadmin/schema_check.h"
#include "link/listen_failure.h"
#include "service/console_users.h"
#include "service/home_lock.h"
#include "service/startup_steps.h"

namespace zelvar {
namespace {

// Keeps the findings in the order they were added. The helpers only append, so none of them can
// drop or reorder what an earlier check reported.
class Findings {
  public:
    void ok(const QString& text) { list_.append({SiteFinding::Level::Ok, text}); }
    void warning(const QString& text) { list_.append({SiteFinding::Level::Warning, text}); }
    void error(const QString& text) { list_.append({SiteFinding::Level::Error, text}); }
    // Moves the list out instead of copying it, so it belongs at the very end: checkSite calls it
    // in its return statement, after the last check has added its lines.
    QList<SiteFinding> take() { return std::move(list_); }

  private:
    QList<SiteFinding> list_;
};

// The rules the database's kind switches on and off, as its file name sets the kind: the
// access-control database has the inspection draw, the Orvalo question, the scheduled
// release and the unwelcome-person message; the membership database has the fee warnings.
void databaseKind(const DatabaseSettings& ds, Findings& f) {
    // Collects the rules the missing kinds switch off. With baseAcesso set and baseMensalidades
    // not, the list holds just "avisos de mensalidade" and the finding ends in "; desligados por
    // isso: avisos de mensalidade."
    QStringList desligadas;
    if (!ds.flags.baseAcesso)
        desligadas << QStringLiteral("revista aleatória") << QStringLiteral("consulta ao Orvalo")
                   << QStringLiteral("liberação agendada")
                   << QStringLiteral("mensagem de pessoa não grata");
    if (!ds.flags.baseMensalidades) desligadas << QStringLiteral("avisos de mensalidade");
    // Built in every case but appended only when at least one kind is missing; with both kinds
    // present the list is empty and the text goes unused.
    const QString regras =
        QStringLiteral("; desligados por isso: ") + desligadas.join(u", ") + u'.';
    const QString arquivo = QFileInfo(ds.location.file).fileName();
    // Having neither kind is a warning and not an error: the database may still work, so the name
    // of its file alone does not turn the verdict.
    if (ds.flags.baseAcesso && ds.flags.baseMensalidades)
        f.ok(QStringLiteral("Tipo de banco: controle de acesso e mensalidades (%1).").arg(arquivo));
    else if (ds.flags.baseAcesso)
        f.ok(QStringLiteral("Tipo de banco: controle de acesso (%1)").arg(arquivo) + regras);
    else if (ds.flags.baseMensalidades)
        f.ok(QStringLiteral("Tipo de banco: mensalidades (%1)").arg(arquivo) + regras);
    else
        f.warning(QStringLiteral("Tipo de banco: nem controle de acesso (DBACESSO.FDB) nem "
                                 "mensalidades (DBQUIMBEL.FDB) pelo nome do arquivo %1")
                      .arg(arquivo) +
                  regras);
}

// Whether the server could listen on `port` at `address` now: bound and let go at once.
void probePort(const QString& which, const QString& setting, quint16 port,
               const QHostAddress& address, Findings& f) {
    // A local object, so the port is released on the way out whatever happens; a probe that kept
    // it would disturb the later ones.
    QTcpServer server;
    if (server.listen(address, port)) {
        server.close();
        f.ok(QStringLiteral("Porta %1 %2 em %3 livre (%4).")
                 .arg(which)
                 .arg(port)
                 .arg(listenAddressText(address), setting));
        return;
    }
    // The same QTcpServer is handed over because it holds the error of the failed listen, from
    // which the text can be made.
    f.error(listenFailure(which, port, address, server));
}

// The database, its schema, its general settings and the ports they set. The connection is
// the server's own (its login and connect time-out) and only reads.
void checkDatabase(const DatabaseSettings& ds, const LinkSettings& link,
                   const QString& ownSettingsFile, Findings& f) {
    // Qt keeps connections in a registry shared by the whole process and replaces one that is
    // added again under the same name. The random part keeps this check from displacing another
    // connection.
    const QString nome = QStringLiteral("zelvar-check-") + QUuid::createUuid().toString();
    // Doubles as the state of the connecting phase: it is filled by a failed preparation, a
    // time-out or a refused login, and the one test after that phase handles the three alike.
    QString erro;
    QSqlDatabase preparada = prepareDatabase(nome, ds, &erro);
    std::shared_ptr<ConnectAttempt> tentativa;
    if (preparada.isValid()) {
        // Until the attempt ends the connection is its own: no copy is kept here.
        tentativa = ConnectAttempt::start(std::move(preparada));
        // The time-out is asked about first. After it the attempt may still be running, so
        // succeeded() and error() are consulted only once the wait has ended in time.
        if (!tentativa->waitFor(std::chrono::seconds(ds.connectTimeoutSeconds)))
            erro = QStringLiteral(
                       "tempo de conexão esgotado: o banco de dados não respondeu em "
                       "%1 s")
                       .arg(ds.connectTimeoutSeconds);
        else if (!tentativa->succeeded())
            erro = tentativa->error();
    }
    if (!erro.isEmpty()) {
        f.error(QStringLiteral("Não foi possível se conectar ao banco de dados (%1): %2")
                    .arg(describeDatabase(ds), erro));
        // Names the checks that are skipped with the connection, so that their absence from the
        // list is not taken for a good result.
        f.warning(
            QStringLiteral("Esquema, configurações gerais, portas dos terminais e de "
                           "comandos não verificados sem o banco de dados."));
        return;
    }
    // Fetches the connection by name now that the attempt is over. The false keeps Qt from opening
    // it by itself, which would be a second connect outside the time limit above.
    QSqlDatabase db = QSqlDatabase::database(nome, false);
    f.ok(QStringLiteral("Banco de dados conectado (%1).").arg(describeDatabase(ds)));

    // An outdated schema is an error and blocks the start, while stale index statistics further
    // down are a warning. Both can be reported for the same database.
    const SchemaStatus esquema = checkSchema(db);
    if (esquema.current())
        f.ok(QStringLiteral("Esquema do banco de dados ") + describe(esquema) + u'.');
    else
        f.error(QStringLiteral("Esquema do banco de dados ") + describe(esquema) +
                QStringLiteral("; atualize com zelvar-db upgrade com o servidor parado."));
    if (!esquema.staleStatistics.isEmpty()) {
        QStringList tabelas;
        for (const StaleStatistics& s : esquema.staleStatistics) tabelas << describe(s);
        f.warning(QStringLiteral("Estatísticas de índices desatualizadas: %1; atualize com "
                                 "zelvar-db stats.")
                      .arg(tabelas.join(u", ")));
    }

    const QSqlRecord linha = lerConfiguracoesGerais(db, &erro);
    // An empty record means the general settings could not be read. The terminal and command ports
    // come from that record, so their probes sit in the other branch.
    if (linha.isEmpty()) {
        f.error(QStringLiteral("As configurações gerais não puderam ser lidas: ") + erro);
    } else {
        QStringList problemas;
        const GeneralSettings configs = GeneralSettings::fromRecord(linha, &problemas);
        for (const QString& p : problemas) f.warning(QStringLiteral("Configurações gerais: ") + p);

        QHostAddress enderecoTerminais;
        // A refusal means there is no usable address, so the port is not probed; otherwise
        // enderecoTerminais has been filled in and the probe uses it.
        if (auto recusa =
                readListenAddress(link.listenAddress, ownSettingsFile, &enderecoTerminais))
            f.error(recusa->text);
        else
            probePort(QStringLiteral("dos terminais"), QStringLiteral("ORBITA_PORTA"),
                      quint16(configs.orbitaPorta), enderecoTerminais, f);

        // A missing value becomes -1 and falls into the same rejected range as a negative one, so
        // a single test covers both.
        const int base = configs.portaControlador.value_or(-1);
        // The port opened is the setting plus 1, hence the limit one below the usual maximum: 8377
        // gives 8378 and 65534 gives 65535, while 65535 would wrap round to 0 in a quint16.
        if (base < 0 || base > 65534) {
            f.error(QStringLiteral("PORTACONTROLADOR inválida nas configurações gerais."));
        } else {
            QString problema;
            const PeerAllowList permitidos = commandPortAllowList(configs.ipControlador, &problema);
            if (!problema.isEmpty()) f.warning(problema);
            // The probe must bind where the server would. With only this computer allowed that is
            // loopback; with another address on the list it is every interface, where a port can
            // be taken although loopback is free.
            const QHostAddress onde = permitidos.loopbackOnly()
                                          ? QHostAddress(QHostAddress::LocalHost)
                                          : QHostAddress(QHostAddress::Any);
            probePort(QStringLiteral("de comandos"), QStringLiteral("PORTACONTROLADOR + 1"),
                      quint16(base + 1), onde, f);
        }
    }

    const QList<QSqlRecord> terminais = pesquisarTerminais(db, &erro);
    if (terminais.isEmpty())
        f.warning(QStringLiteral("Nenhum terminal em operação no banco de dados."));
    else
        f.ok(QStringLiteral("%1 terminal(is) em operação.").arg(terminais.size()));
    db.close();
}

void checkSiteKey(const LinkSettings& link, Findings& f) {
    for (const QString& p : link.problems) f.warning(QStringLiteral("Chave do local: ") + p + u'.');
    if (link.siteKey.isEmpty()) {
        // Said only when no problem was listed, since a problem line above already explains why
        // there is no key.
        if (link.problems.isEmpty())
            f.warning(
                QStringLiteral("Sem chave do local: os terminais entram só pelo endereço "
                               "registrado."));
    } else {
        // Never the key itself: where it comes from, and whether others can read it.
        f.ok(QStringLiteral("Chave do local: ") + link.keySource + u'.');
        // keySource need not name a file, so the permissions are looked at only when it does. A
        // mode of 0640 has the group's read bit and gives the warning; 0600 has none of the four
        // bits.
        const QFileInfo arquivo(link.keySource);
        if (arquivo.isFile() &&
            (arquivo.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                      QFileDevice::WriteGroup | QFileDevice::WriteOther)))
            f.warning(QStringLiteral("O arquivo da chave do local %1 pode ser lido por outros "
                                     "usuários: chmod 600 %1.")
                          .arg(link.keySource));
    }
    // Independent of the key: the setting is reported whether or not a key was found.
    if (link.allowUnverified)
        f.warning(
            QStringLiteral("[Link] AllowUnverifiedTerminals: terminais sem endereço "
                           "registrado nem chave são aceitos."));
}

}  // namespace

// The Error case leaves the switch and shares the final return, so the function also has a result
// for a value outside the three levels.
QString findingLine(const SiteFinding& finding) {
    switch (finding.level) {
        case SiteFinding::Level::Ok:
            return QStringLiteral("OK: ") + finding.text;
        case SiteFinding::Level::Warning:
            return QStringLiteral("AVISO: ") + finding.text;
        case SiteFinding::Level::Error:
            break;
    }
    return QStringLiteral("ERRO: ") + finding.text;
}

// An empty list counts as able to start, since only an error found in it makes the answer false.
bool siteCanStart(const QList<SiteFinding>& findings) {
    for (const SiteFinding& f : findings)
        if (f.level == SiteFinding::Level::Error) return false;
    return true;
}

QList<SiteFinding> checkSite(const QString& home, const QString& ownSettingsFile) {
    Findings f;
    const ServerSettings proprio = ServerSettings::read(ownSettingsFile);
    // A missing file is fine because the defaults apply; a file that exists but cannot be read is
    // an error, as the operator's choices in it would be lost unnoticed.
    if (proprio.exists) {
        if (!proprio.readable)
            f.error(QStringLiteral("Configurações do servidor %1 ilegíveis.").arg(ownSettingsFile));
        else
            f.ok(QStringLiteral("Configurações do servidor: %1.").arg(ownSettingsFile));
    } else {
        f.ok(QStringLiteral("Configurações do servidor: %1 não existe; valem os padrões.")
                 .arg(ownSettingsFile));
    }

    HomeLock trava(home);
    if (const auto recusa = homeRefusal(trava, trava.probe()))
        f.error(recusa->text);
    else
        f.ok(QStringLiteral("Nenhum outro servidor em execução em %1.").arg(home));

    const DatabaseSettings ds = readDatabaseSettings(home, ownSettingsFile);
    const LinkSettings link = readLinkSettings(home, proprio);
    for (const QString& w : ds.warnings) f.warning(w);
    for (const QString& p : proprio.problems) f.warning(p);
    // With a problem in the database settings there is nothing to connect to, so the kind, the
    // schema and the ports stored in the database are not looked at.
    if (!ds.problem.isEmpty()) {
        f.error(QStringLiteral("Banco de dados: ") + ds.problem + u'.');
    } else {
        f.ok(QStringLiteral("Portix.ini: %1.").arg(describeDatabase(ds)));
        databaseKind(ds, f);
        checkDatabase(ds, link, ownSettingsFile, f);
    }

    // This port and the console's come from the server's own settings, so they are probed even
    // when the database could not be reached. Zero stands for a port that is not configured.
    quint16 saude = 0;
    if (const auto recusa = readHealthPort(proprio, &saude))
        f.error(recusa->text);
    else if (saude == 0)
        f.ok(QStringLiteral("Porta de saúde não configurada ([Health] Port): nada a abrir."));
    else
        probePort(QStringLiteral("de saúde"), QStringLiteral("[Health] Port"), saude,
                  QHostAddress(QHostAddress::LocalHost), f);

    ConsoleSettings console;
    if (const auto recusa = readConsoleSettings(home, proprio, &console)) {
        f.error(recusa->text);
    } else if (console.port == 0) {
        f.ok(QStringLiteral("Console web não configurado ([Console] Port): nada a abrir."));
    } else {
        probePort(QStringLiteral("do console web"), QStringLiteral("[Console] Port"), console.port,
                  console.address, f);
        ConsoleUsers users;
        QString erro;
        const QString arquivo = ConsoleUsers::pathIn(home);
        // The order matters: a missing file and a file that loads with no users share one warning.
        // When load() fails, count() is not asked and the reason in erro is reported by the branch
        // below.
        if (!QFileInfo::exists(arquivo) || (users.load(arquivo, &erro) && users.count() == 0))
            f.warning(noConsoleUsersText(home));
        else if (!erro.isEmpty())
            f.warning(QStringLiteral("Usuários do console web: ") + erro);
    }

    checkSiteKey(link, f);
    return f.take();
}

int runSiteCheck(const QString& home, const QString& ownSettingsFile) {
    const QList<SiteFinding> achados = checkSite(home, ownSettingsFile);
    // Printing starts after the last check has finished, so a slow connection shows as a pause
    // before the first line.
    for (const SiteFinding& a : achados) consoleOut() << findingLine(a) << Qt::endl;
    if (siteCanStart(achados)) {
        consoleOut() << "Verificação concluída: o servidor pode partir nesta pasta." << Qt::endl;
        return kExitDone;
    }
    // Reached only with at least one error in the list, so the number printed is never 0.
    const auto erros = std::count_if(achados.begin(), achados.end(), [](const SiteFinding& a) {
        return a.level == SiteFinding::Level::Error;
    });
    consoleOut()
        << QStringLiteral("Verificação concluída: %1 erro(s); o servidor não partiria.").arg(erros)
        << Qt::endl;
    return kExitFailed;
}

}  // namespace zelvar
