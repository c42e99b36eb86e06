#include "machine/ticket_import.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/clock.h"
#include "common/event_log.h"
#include "data/access_database.h"
#include "data/offline_ticket_database.h"
#include "data/spool_drain.h"
#include "machine/offline_ticket_rules.h"
#include "model/vexa.h"

namespace zelvar {

namespace {

const QString kSoftwareRefeitorio = QStringLiteral("Bandejar");

QString descrever(const HistoryRecord& p) {
    return QStringLiteral("crachá %1, terminal %2, %3")
        .arg(p.cracha)
        .arg(p.terminal)
        .arg(p.dataHora.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));
}

}  // namespace

ImportadorBilhetes::ImportadorBilhetes(QString pastaAcessos, QString arquivoPendentes,
                                       OfflineTicketDatabase& banco, AccessDatabase& dm,
                                       EventLog& log, QObject* parent)
    : QObject(parent),
      pasta_(std::move(pastaAcessos)),
      pendentes_(arquivoPendentes),
      marcas_(
          QFileInfo(arquivoPendentes).absoluteDir().filePath(QStringLiteral("bilhetes-coletados"))),
      banco_(banco),
      dm_(dm),
      log_(log) {
    novaTentativa_.setInterval(kIntervaloNovaTentativaMs);
    connect(&novaTentativa_, &QTimer::timeout, this, [this] {
        reimportarPendentes();
        if (!temPendentes()) novaTentativa_.stop();
    });
    agendarNovaTentativa();
}

QString ImportadorBilhetes::arquivoDoMes() const {
    return QDir(pasta_).filePath(NomeArquivoAcessos(clock().nowDateTime().date()));
}

void ImportadorBilhetes::gravarLinha(const QByteArray& linha) {
    QFile f(arquivoDoMes());
    if (retomada_ && f.open(QIODevice::ReadOnly)) {
        // An interrupted import wrote its line last, if at all.
        f.seek(qMax<qint64>(0, f.size() - 4096));
        const bool jaEscrita = f.readAll().endsWith(linha);
        f.close();
        if (jaEscrita) return;
    }
    QString erro;
    if (!QDir().mkpath(pasta_))
        erro = QStringLiteral("não foi possível criar a pasta %1").arg(pasta_);
    else if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        erro = f.errorString();
    else if (f.write(linha) != linha.size() || !f.flush())
        erro = f.errorString();
    if (!erro.isEmpty())
        log_.Gravalog(QStringLiteral("Erro ao gravar acesso offline no arquivo texto ") + erro);
}

namespace {

// A terminal's mark is its last ticket's bytes after one state byte: taken (the import
// began) or done (the import ended). A server that died in between finds "taken".
constexpr char kMarcaTomado = 'T';
constexpr char kMarcaFeito = 'F';

}  // namespace

ImportadorBilhetes::Resultado ImportadorBilhetes::ImportaBilhete(const TVexa& vexa,
                                                                 const QByteArray& bytes,
                                                                 bool podeSerReenvio) {
    if (bytes.isEmpty()) return importar(vexa);
    const QByteArray marca = marcas_.last(vexa.Numero);
    const bool mesmo = podeSerReenvio && marca.mid(1) == bytes;
    if (mesmo && marca.at(0) == kMarcaFeito) {
        log_.Gravalog(QStringLiteral("Vexa %1: bilhete off-line reenviado (%2) já importado; "
                                     "confirmado sem nova importação.")
                          .arg(vexa.Numero)
                          .arg(QString::fromLatin1(bytes.toHex(' '))));
        return Resultado::JaImportado;
    }
    // The import of a ticket taken before the server stopped may have ended or not: it is
    // completed, writing only what is not there yet.
    retomada_ = mesmo;
    if (retomada_)
        log_.Gravalog(QStringLiteral("Vexa %1: bilhete off-line reenviado (%2) cuja importação "
                                     "foi interrompida; importação completada.")
                          .arg(vexa.Numero)
                          .arg(QString::fromLatin1(bytes.toHex(' '))));
    marcar(vexa.Numero, kMarcaTomado + bytes);
    const Resultado r = importar(vexa);
    retomada_ = false;
    if (r == Resultado::Guardado) marcar(vexa.Numero, kMarcaFeito + bytes);
    return r;
}

void ImportadorBilhetes::marcar(int terminal, const QByteArray& marca) {
    QString erro;
    if (!marcas_.remember(terminal, marca, &erro))
        log_.Gravalog(QStringLiteral("Vexa %1: não foi possível registrar o último bilhete "
                                     "off-line em %2 (%3); um reenvio seria importado de novo.")
                          .arg(terminal)
                          .arg(marcas_.folder(), erro));
}

ImportadorBilhetes::Resultado ImportadorBilhetes::importar(const TVexa& vexa) {
    try {
        const BilheteColetaPreparado b = PrepararBilheteColeta(vexa);
        gravarLinha(LinhaArquivoAcessos(b, vexa.Numero));
        if (!b.vaiParaHistorico()) return Resultado::Guardado;
        if (!b.horaBatida) {
            log_.Gravalog(QStringLiteral("Erro ao importar acesso '%1 %2' não é uma data/hora "
                                         "válida (crachá %3, terminal %4)")
                              .arg(b.data, b.hora, b.cracha)
                              .arg(vexa.Numero));
            return Resultado::Guardado;
        }
        HistoryRecord passagem;
        passagem.dataHora = *b.horaBatida;
        passagem.cracha = b.cracha;
        passagem.sentido = CorrigirSentidoLiberacaoInvertida(b.sentido, vexa);
        passagem.estado = b.estado;
        passagem.terminal = vexa.Numero;
        passagem.dedutivoOffLine = vexa.DedutivoOffLine;

        // Tickets waiting for the database go first, so the history keeps its order (the
        // deductive direction depends on it).
        if (temPendentes()) reimportarPendentes();
        if (temPendentes())
            return guardar(passagem, QStringLiteral("há bilhetes anteriores aguardando o "
                                                    "banco de dados"))
                       ? Resultado::Guardado
                       : Resultado::NaoGuardado;
        QString motivo;
        switch (tentarRegistrar(passagem, &motivo)) {
            case SpoolRowResult::Written:
                return Resultado::Guardado;
            case SpoolRowResult::DatabaseAway:
                return guardar(passagem, motivo) ? Resultado::Guardado : Resultado::NaoGuardado;
            case SpoolRowResult::Refused:
                rejeitar(passagem, motivo);
                return Resultado::Guardado;
        }
    } catch (const std::exception& e) {
        log_.Gravalog(QStringLiteral("Erro ao importar acesso ") +
                      QString::fromStdString(e.what()));
    }
    return Resultado::Guardado;
}

SpoolRowResult ImportadorBilhetes::tentarRegistrar(const HistoryRecord& passagem, QString* motivo) {
    for (int tentativa = 0;; ++tentativa) {
        try {
            registrar(passagem, passagem.dedutivoOffLine);
            return SpoolRowResult::Written;
        } catch (const std::exception& e) {
            *motivo = QString::fromStdString(e.what());
        }
        // A dropped connection fails the first query and is reopened here: only a
        // failure of the same ticket on a database that answers is about the ticket.
        if (!banco_.disponivel()) {
            if (motivo->isEmpty()) *motivo = QStringLiteral("o banco de dados não responde");
            return SpoolRowResult::DatabaseAway;
        }
        if (tentativa > 0) {
            if (motivo->isEmpty()) *motivo = QStringLiteral("erro sem descrição do banco de dados");
            return SpoolRowResult::Refused;
        }
    }
}

void ImportadorBilhetes::registrar(const HistoryRecord& passagem, std::optional<bool> dedutivo) {
    QChar sentido = passagem.sentido.isEmpty() ? QChar(0) : passagem.sentido.at(0);
    const std::optional<TerminalColeta> terminal = banco_.terminal(passagem.terminal);
    if (terminal)
        sentido =
            AplicarSentidoOperacao(sentido, terminal->sentidoOperacao, terminal->acessoDedutivo);
    // Rows spooled before the setting travelled with them: the terminal's row decides.
    const bool dedutivoOffLine = dedutivo.value_or(terminal && terminal->dedutivoOffLine &&
                                                   terminal->acessoDedutivo == QLatin1String("S"));

    const std::optional<PedestreColeta> pedestre = banco_.pedestre(passagem.cracha);
    int tabela = 0;
    if (terminal && terminal->software == kSoftwareRefeitorio)
        tabela = banco_.refeicao(pedestre ? pedestre->codigo : 0, passagem.dataHora.time());
    if (!pedestre) return;  // a badge of nobody: the monthly file has it

    // The two history lookups only refine the row; when they fail the row is still written.
    if (dedutivoOffLine) {
        try {
            sentido = SentidoDedutivo(banco_.ultimoSentidoLiberado(pedestre->codigo));
        } catch (const std::exception&) {
        }
    }
    bool repetido = false;
    if (dm_.bloquearRepetidos() || retomada_) {
        try {
            repetido =
                banco_.passagemRegistrada(pedestre->codigo, passagem.terminal, passagem.dataHora);
        } catch (const std::exception&) {
        }
    }
    if (repetido) return;

    HistoricoPassagem h;
    h.cracha = passagem.cracha;
    h.sentido = sentido;
    h.estado = passagem.estado.isEmpty() ? QChar(0) : passagem.estado.at(0);
    h.horarioPassagem = passagem.dataHora;
    h.numTerminal = passagem.terminal;
    h.codErro = 0;
    h.codPedestre = pedestre->codigo;
    h.codEmpresa = pedestre->empresa;
    h.localVisita = pedestre->localAVisitar;
    h.tipoPedestre = pedestre->tipo;
    h.tipoAcesso = QStringLiteral("Acesso");
    h.tabela = tabela;
    h.origem = QStringLiteral("C");
    h.canalLeitor = 0;
    h.codVeiculo = 0;
    h.importando = true;
    h.liberadoMestre = QStringLiteral("N");
    dm_.GravaHistoricoTop(h);
}

bool ImportadorBilhetes::guardar(const HistoryRecord& passagem, const QString& erro) {
    if (retomada_ && pendentes_.load().contains(passagem)) return true;
    QString falha;
    if (pendentes_.append(passagem, &falha)) {
        log_.Gravalog(QStringLiteral("Erro ao importar acesso (%1): %2; bilhete guardado em %3 "
                                     "até o banco de dados responder.")
                          .arg(descrever(passagem), erro, pendentes_.filePath()));
        agendarNovaTentativa();
        return true;
    }
    log_.Gravalog(QStringLiteral("ERRO ao importar acesso (%1): %2; não foi possível guardá-lo "
                                 "em %3 (%4); ele fica no terminal.")
                      .arg(descrever(passagem), erro, pendentes_.filePath(), falha));
    return false;
}

void ImportadorBilhetes::rejeitar(const HistoryRecord& passagem, const QString& erro) {
    // The database answers but refuses this ticket: retrying will not help. It is set
    // aside for a person to look at (and is in the monthly file).
    pendentes_.reject(passagem);
    log_.Gravalog(QStringLiteral("Erro ao importar acesso (%1): %2; bilhete movido para %3.")
                      .arg(descrever(passagem), erro, pendentes_.rejectedFilePath()));
}

int ImportadorBilhetes::reimportarPendentes() {
    if (pendentes_.isEmpty() || !banco_.disponivel()) return 0;
    SpoolDrain drenagem;
    drenagem.write = [this](const HistoryRecord& passagem, QString* motivo) {
        return tentarRegistrar(passagem, motivo);
    };
    drenagem.log = [this](const QString& linha) { log_.Gravalog(linha); };
    drenagem.unreadableLine =
        QStringLiteral("Linha ilegível de bilhetes off-line pendentes movida para %1.");
    drenagem.refusedLine = [](const HistoryRecord& passagem, const QString& motivo,
                              const QString& rejeitados) {
        return QStringLiteral("Erro ao importar acesso (%1): %2; bilhete movido para %3.")
            .arg(descrever(passagem), motivo, rejeitados);
    };
    const int importados = drainSpool(pendentes_, drenagem);
    if (importados > 0)
        log_.Gravalog(
            QStringLiteral("%1 bilhete(s) off-line pendente(s) importado(s).").arg(importados));
    return importados;
}

void ImportadorBilhetes::agendarNovaTentativa() {
    if (temPendentes() && !novaTentativa_.isActive()) novaTentativa_.start();
}

}  // namespace zelvar
