#include "machine/ticket_import.h"

#include <QDir>
#include <QFile>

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
      pendentes_(std::move(arquivoPendentes)),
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

void ImportadorBilhetes::ImportaBilhete(const TVexa& vexa) {
    try {
        const BilheteColetaPreparado b = PrepararBilheteColeta(vexa);
        gravarLinha(LinhaArquivoAcessos(b, vexa.Numero));
        if (!b.vaiParaHistorico()) return;
        if (!b.horaBatida) {
            log_.Gravalog(QStringLiteral("Erro ao importar acesso '%1 %2' não é uma data/hora "
                                         "válida (crachá %3, terminal %4)")
                              .arg(b.data, b.hora, b.cracha)
                              .arg(vexa.Numero));
            return;
        }
        HistoryRecord passagem;
        passagem.dataHora = *b.horaBatida;
        passagem.cracha = b.cracha;
        passagem.sentido = CorrigirSentidoLiberacaoInvertida(b.sentido, vexa);
        passagem.estado = b.estado;
        passagem.terminal = vexa.Numero;

        // Tickets waiting for the database go first, so the history keeps its order (the
        // deductive direction depends on it).
        if (temPendentes()) reimportarPendentes();
        if (temPendentes()) {
            guardarOuRejeitar(passagem, QStringLiteral("há bilhetes anteriores aguardando o "
                                                       "banco de dados"));
            return;
        }
        try {
            registrar(passagem, vexa.DedutivoOffLine);
        } catch (const std::exception& e) {
            guardarOuRejeitar(passagem, QString::fromStdString(e.what()));
        }
    } catch (const std::exception& e) {
        log_.Gravalog(QStringLiteral("Erro ao importar acesso ") +
                      QString::fromStdString(e.what()));
    }
}

void ImportadorBilhetes::registrar(const HistoryRecord& passagem, std::optional<bool> dedutivo) {
    QChar sentido = passagem.sentido.isEmpty() ? QChar(0) : passagem.sentido.at(0);
    const std::optional<TerminalColeta> terminal = banco_.terminal(passagem.terminal);
    if (terminal)
        sentido =
            AplicarSentidoOperacao(sentido, terminal->sentidoOperacao, terminal->acessoDedutivo);
    const bool dedutivoOffLine = dedutivo.value_or(terminal && terminal->dedutivoOffLine);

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
    if (dm_.bloquearRepetidos()) {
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

void ImportadorBilhetes::guardarOuRejeitar(const HistoryRecord& passagem, const QString& erro) {
    if (!banco_.disponivel() || temPendentes()) {
        QString falha;
        if (pendentes_.append(passagem, &falha)) {
            log_.Gravalog(QStringLiteral("Erro ao importar acesso (%1): %2; bilhete guardado em %3 "
                                         "até o banco de dados responder.")
                              .arg(descrever(passagem), erro, pendentes_.filePath()));
            agendarNovaTentativa();
        } else {
            log_.Gravalog(QStringLiteral("ERRO ao importar acesso (%1): %2; não foi possível "
                                         "guardá-lo em %3 (%4); ele está no arquivo mensal.")
                              .arg(descrever(passagem), erro, pendentes_.filePath(), falha));
        }
        return;
    }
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
        try {
            registrar(passagem, std::nullopt);
            return SpoolRowResult::Written;
        } catch (const std::exception& e) {
            if (!banco_.disponivel()) return SpoolRowResult::DatabaseAway;
            *motivo = QString::fromStdString(e.what());
            return SpoolRowResult::Refused;
        }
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
