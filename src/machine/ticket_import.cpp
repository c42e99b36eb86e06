#include "machine/ticket_import.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>

#include "common/clock.h"
#include "common/event_log.h"
#include "common/log_categories.h"
#include "common/private_file.h"
#include "common/service_metrics.h"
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
      arquivo_(pasta_,
               QFileInfo(arquivoPendentes)
                   .absoluteDir()
                   .filePath(QStringLiteral("AcessosPendentes.txt")),
               [&log](const QString& linha) { log.Gravalog(linha); }),
      pendentes_(arquivoPendentes),
      marcas_(
          QFileInfo(arquivoPendentes).absoluteDir().filePath(QStringLiteral("bilhetes-coletados"))),
      banco_(banco),
      dm_(dm),
      log_(log) {
    novaTentativa_.setInterval(kIntervaloNovaTentativaMs);
    connect(&novaTentativa_, &QTimer::timeout, this, &ImportadorBilhetes::novaTentativa);
    connect(&escritorPendentes_, &PendingTicketWriter::groupDone, this,
            &ImportadorBilhetes::grupoPendenteGravado, Qt::QueuedConnection);
    agendarNovaTentativa();
    // The tickets of one turn of the event loop, from every terminal, go in one group.
    proximoGrupo_.setSingleShot(true);
    proximoGrupo_.setInterval(0);
    connect(&proximoGrupo_, &QTimer::timeout, this, &ImportadorBilhetes::gravarGrupo);
}

void ImportadorBilhetes::novaTentativa() {
    arquivo_.retry();
    reimportarPendentes();
    if (!temPendentes() && !arquivo_.hasPending()) novaTentativa_.stop();
}

QString ImportadorBilhetes::arquivoDoMes() const {
    return QDir(pasta_).filePath(NomeArquivoAcessos(clock().nowDateTime().date()));
}

bool ImportadorBilhetes::linhaJaEscrita(const QByteArray& linha) const {
    return arquivo_.holds(linha, clock().nowDateTime().date());
}

bool ImportadorBilhetes::gravarLinhas(const QByteArray& linhas) {
    const bool duravel = arquivo_.append(linhas, clock().nowDateTime().date());
    if (arquivo_.hasPending()) agendarNovaTentativa();
    return duravel;
}

namespace {

// The file mark of a terminal, written only while tickets go one by one (the database
// away): the last ticket's bytes after one state byte, taken (the import began) or done
// (the import ended). A server that died in between finds "taken".
constexpr char kMarcaTomado = 'T';
constexpr char kMarcaFeito = 'F';

}  // namespace

ImportadorBilhetes::BilheteNaFila ImportadorBilhetes::preparar(const TVexa& vexa,
                                                               const QByteArray& bytes,
                                                               bool podeSerReenvio) {
    BilheteNaFila b;
    b.terminal = vexa.Numero;
    b.bytes = bytes;
    b.podeSerReenvio = podeSerReenvio && !bytes.isEmpty();
    try {
        const BilheteColetaPreparado p = PrepararBilheteColeta(vexa);
        b.linha = LinhaArquivoAcessos(p, vexa.Numero);
        if (!p.vaiParaHistorico()) return b;
        if (!p.horaBatida) {
            b.aviso = QStringLiteral(
                          "Erro ao importar acesso '%1 %2' não é uma data/hora "
                          "válida (crachá %3, terminal %4)")
                          .arg(p.data, p.hora, p.cracha)
                          .arg(vexa.Numero);
            return b;
        }
        HistoryRecord passagem;
        passagem.dataHora = *p.horaBatida;
        passagem.cracha = p.cracha;
        passagem.sentido = CorrigirSentidoLiberacaoInvertida(p.sentido, vexa);
        passagem.estado = p.estado;
        passagem.terminal = vexa.Numero;
        passagem.dedutivoOffLine = vexa.DedutivoOffLine;
        b.passagem = passagem;
    } catch (const std::exception& e) {
        b.aviso =
            withDetail(QStringLiteral("Erro ao importar acesso"), QString::fromStdString(e.what()));
        b.linhaEscrita = true;  // nothing to write
    }
    return b;
}

void ImportadorBilhetes::ColetaBilhete(const TVexa& vexa, const QByteArray& bytes,
                                       bool podeSerReenvio, Conclusao concluir) {
    BilheteNaFila b = preparar(vexa, bytes, podeSerReenvio);
    b.concluir = std::move(concluir);
    fila_.append(std::move(b));
    if (fila_.size() >= kMaxGrupo)
        gravarGrupo();
    else if (!proximoGrupo_.isActive())
        proximoGrupo_.start();
}

void ImportadorBilhetes::gravarGrupo() {
    proximoGrupo_.stop();
    if (fila_.isEmpty()) return;
    QList<BilheteNaFila> grupo = std::exchange(fila_, {});
    // Tickets waiting for the database go first, so the history keeps its order (the
    // deductive direction depends on it); while any wait, new ones wait behind them.
    if (temPendentes()) reimportarPendentes();
    if (temPendentes() || !gravarEmGrupo(grupo))
        for (BilheteNaFila& b : grupo) gravarSozinho(b);
    int guardados = 0;
    for (const BilheteNaFila& b : grupo) {
        if (b.resultado == Resultado::Guardado && !b.reconhecido) ++guardados;
        if (b.reconhecido)
            log_.Gravalog(QStringLiteral("Vexa %1: bilhete off-line reenviado (%2) já importado; "
                                         "confirmado sem nova importação.")
                              .arg(b.terminal)
                              .arg(QString::fromLatin1(b.bytes.toHex(' '))));
    }
    serviceMetrics().countTicketsCollected(guardados);
    // Only now, everything durable, are the terminals told; a callback may end this
    // importer, so nothing of it is touched after them.
    for (const BilheteNaFila& b : grupo)
        if (b.concluir) b.concluir(b.resultado);
}

bool ImportadorBilhetes::jaColetado(const BilheteNaFila& b, bool* retomada) {
    *retomada = false;
    if (!b.podeSerReenvio && !b.conferirMarca) return false;
    const QByteArray marca = b.podeSerReenvio ? marcas_.last(b.terminal) : QByteArray();
    if (!marca.isEmpty() && marca.mid(1) == b.bytes) {
        *retomada = marca.at(0) == kMarcaTomado;
        if (!*retomada) return true;
    }
    try {
        return banco_.ultimoColetado(b.terminal) == b.bytes;
    } catch (const std::exception&) {
        return false;  // the database away: only the file mark can tell
    }
}

bool ImportadorBilhetes::gravarEmGrupo(QList<BilheteNaFila>& grupo) {
    textoLiberado_.reset();
    terminaisDoGrupo_.clear();
    try {
        banco_.iniciarGrupo();
        for (BilheteNaFila& b : grupo) gravarNoGrupo(b);
        // The group's lines in one write, before the commit: a server that stops in
        // between leaves lines whose tickets come again, and finds them.
        // Lines that cannot be kept anywhere durable undo the group: its tickets then go
        // one by one, and those stay on their terminals.
        QByteArray linhas;
        for (BilheteNaFila& b : grupo)
            if (!b.reconhecido && !b.linhaEscrita &&
                (!b.podeSerReenvio || !linhaJaEscrita(b.linha)))
                linhas += b.linha;
        if (!gravarLinhas(linhas))
            throw OfflineImportError("as linhas do arquivo texto não puderam ser guardadas");
        for (BilheteNaFila& b : grupo)
            if (!b.reconhecido) b.linhaEscrita = true;
        // A commit reported as failed may have happened all the same (the connection lost
        // on its way back): then the database's marks tell, ticket by ticket.
        for (BilheteNaFila& b : grupo) b.conferirMarca = true;
        banco_.confirmarGrupo();
    } catch (const std::exception& e) {
        banco_.desfazerGrupo();
        qCDebug(lcTrace).noquote() << QStringLiteral("grupo de %1 bilhete(s) off-line desfeito: %2")
                                          .arg(grupo.size())
                                          .arg(QString::fromStdString(e.what()));
        return false;
    }
    ++gruposConfirmados_;
    // The file marks of these terminals are older than the database's now.
    for (const BilheteNaFila& b : grupo)
        if (!b.bytes.isEmpty() && !marcas_.last(b.terminal).isEmpty()) marcar(b.terminal, {});
    return true;
}

void ImportadorBilhetes::gravarNoGrupo(BilheteNaFila& b) {
    bool retomada = false;
    b.reconhecido = jaColetado(b, &retomada);
    if (b.reconhecido) {
        b.resultado = Resultado::JaImportado;
        return;
    }
    b.resultado = Resultado::Guardado;
    if (!b.aviso.isEmpty()) {
        log_.error(b.aviso);
        b.aviso.clear();
    }
    retomada_ = retomada;
    if (b.passagem) registrar(*b.passagem, b.passagem->dedutivoOffLine, true);
    retomada_ = false;
    if (!b.bytes.isEmpty()) banco_.marcarColetado(b.terminal, b.bytes);
}

void ImportadorBilhetes::gravarSozinho(BilheteNaFila& b) {
    bool retomada = false;
    b.reconhecido = jaColetado(b, &retomada);
    if (b.reconhecido) {
        b.resultado = Resultado::JaImportado;
        return;
    }
    // The import of a ticket taken before the server stopped may have ended or not: it is
    // completed, writing only what is not there yet.
    retomada_ = retomada;
    if (retomada_)
        log_.Gravalog(QStringLiteral("Vexa %1: bilhete off-line reenviado (%2) cuja importação "
                                     "foi interrompida; importação completada.")
                          .arg(b.terminal)
                          .arg(QString::fromLatin1(b.bytes.toHex(' '))));
    if (!b.bytes.isEmpty()) marcar(b.terminal, kMarcaTomado + b.bytes);
    b.resultado = importarSozinho(b);
    retomada_ = false;
    if (b.resultado == Resultado::Guardado && !b.bytes.isEmpty())
        marcar(b.terminal, kMarcaFeito + b.bytes);
}

void ImportadorBilhetes::marcar(int terminal, const QByteArray& marca) {
    QString erro;
    if (!marcas_.remember(terminal, marca, &erro))
        log_.error(QStringLiteral("Vexa %1: não foi possível registrar o último bilhete "
                                  "off-line em %2 (%3); um reenvio seria importado de novo.")
                       .arg(terminal)
                       .arg(marcas_.folder(), erro));
}

ImportadorBilhetes::Resultado ImportadorBilhetes::importarSozinho(BilheteNaFila& b) {
    // The ticket's line is durable first; when it cannot be, the ticket stays on the
    // terminal and nothing of it is written.
    if (!b.linhaEscrita) {
        if ((retomada_ || b.podeSerReenvio) && linhaJaEscrita(b.linha))
            b.linhaEscrita = true;
        else if (!gravarLinhas(b.linha))
            return Resultado::NaoGuardado;
        b.linhaEscrita = true;
    }
    if (!b.aviso.isEmpty()) {
        log_.error(b.aviso);
        b.aviso.clear();
    }
    if (!b.passagem) return Resultado::Guardado;
    const HistoryRecord& passagem = *b.passagem;
    try {
        // Tickets waiting for the database go first, so the history keeps its order.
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
        log_.error(withDetail(QStringLiteral("Erro ao importar acesso"),
                              QString::fromStdString(e.what())));
    }
    return Resultado::Guardado;
}

SpoolRowResult ImportadorBilhetes::tentarRegistrar(const HistoryRecord& passagem, QString* motivo) {
    for (int tentativa = 0;; ++tentativa) {
        try {
            registrar(passagem, passagem.dedutivoOffLine, false);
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

std::optional<HistoricoPassagem> PassagemDoBilhete(OfflineTicketDatabase& banco,
                                                   const HistoryRecord& passagem,
                                                   std::optional<bool> dedutivo,
                                                   bool conferirRepetido,
                                                   const std::optional<TerminalColeta>* lido) {
    QChar sentido = passagem.sentido.isEmpty() ? QChar(0) : passagem.sentido.at(0);
    const std::optional<TerminalColeta> terminal = lido ? *lido : banco.terminal(passagem.terminal);
    if (terminal)
        sentido =
            AplicarSentidoOperacao(sentido, terminal->sentidoOperacao, terminal->acessoDedutivo);
    // Rows spooled before the setting travelled with them: the terminal's row decides.
    const bool dedutivoOffLine = dedutivo.value_or(terminal && terminal->dedutivoOffLine &&
                                                   terminal->acessoDedutivo == QLatin1String("S"));

    const std::optional<PedestreColeta> pedestre = banco.pedestre(passagem.cracha);
    int tabela = 0;
    if (terminal && terminal->software == kSoftwareRefeitorio)
        tabela = banco.refeicao(pedestre ? pedestre->codigo : 0, passagem.dataHora.time());
    if (!pedestre) return std::nullopt;  // a badge of nobody: the monthly file has it

    // The two history lookups only refine the row; when they fail the row is still written.
    if (dedutivoOffLine) {
        try {
            sentido = SentidoDedutivo(banco.ultimoSentidoLiberado(pedestre->codigo));
        } catch (const std::exception&) {
        }
    }
    bool repetido = false;
    if (conferirRepetido) {
        try {
            repetido =
                banco.passagemRegistrada(pedestre->codigo, passagem.terminal, passagem.dataHora);
        } catch (const std::exception&) {
        }
    }
    if (repetido) return std::nullopt;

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
    return h;
}

void ImportarBilhetePendente(OfflineTicketDatabase& banco, const HistoryRecord& passagem,
                             bool bloquearRepetidos, const QString& textoLiberado) {
    const std::optional<HistoricoPassagem> h =
        PassagemDoBilhete(banco, passagem, passagem.dedutivoOffLine, bloquearRepetidos, nullptr);
    if (h) banco.gravarHistorico(historyRecordOf(*h, textoLiberado));
}

void ImportadorBilhetes::registrar(const HistoryRecord& passagem, std::optional<bool> dedutivo,
                                   bool emGrupo) {
    // Within a group a terminal's row is read once.
    std::optional<TerminalColeta> terminal;
    if (const auto lido = terminaisDoGrupo_.constFind(passagem.terminal);
        emGrupo && lido != terminaisDoGrupo_.constEnd()) {
        terminal = *lido;
    } else {
        terminal = banco_.terminal(passagem.terminal);
        if (emGrupo) terminaisDoGrupo_.insert(passagem.terminal, terminal);
    }
    const std::optional<HistoricoPassagem> h = PassagemDoBilhete(
        banco_, passagem, dedutivo, dm_.bloquearRepetidos() || retomada_, &terminal);
    if (!h) return;
    if (!emGrupo) {
        dm_.GravaHistoricoTop(*h);
        return;
    }
    if (!textoLiberado_) textoLiberado_ = dm_.DescreveErro(h->codErro);
    banco_.gravarHistorico(historyRecordOf(*h, *textoLiberado_));
}

bool ImportadorBilhetes::guardar(const HistoryRecord& passagem, const QString& erro) {
    if (retomada_ && pendentes_.load().contains(passagem)) return true;
    QString falha;
    const KeyedHistoryRow linha{passagem, proximaChave()};
    if (pendentes_.appendKeyed(linha, &falha)) {
        ultimaChave_ = linha.key;
        // A drain under way takes it behind the rows it holds.
        if (drenando_) filaPendente_.append(linha);
        log_.error(QStringLiteral("Erro ao importar acesso (%1): %2; bilhete guardado em %3 "
                                  "até o banco de dados responder.")
                       .arg(descrever(passagem), erro, pendentes_.filePath()));
        agendarNovaTentativa();
        return true;
    }
    log_.error(QStringLiteral("ERRO ao importar acesso (%1): %2; não foi possível guardá-lo "
                              "em %3 (%4); ele fica no terminal.")
                   .arg(descrever(passagem), erro, pendentes_.filePath(), falha));
    return false;
}

void ImportadorBilhetes::rejeitar(const HistoryRecord& passagem, const QString& erro) {
    // The database answers but refuses this ticket: retrying will not help. It is set
    // aside for a person to look at (and is in the monthly file).
    pendentes_.reject(passagem);
    log_.error(QStringLiteral("Erro ao importar acesso (%1): %2; bilhete movido para %3.")
                   .arg(descrever(passagem), erro, pendentes_.rejectedFilePath()));
}

void ImportadorBilhetes::setDrainDatabase(std::function<DatabaseSettings()> settings,
                                          bool dbAcesso) {
    configuracaoDrenagem_ = std::move(settings);
    dbAcesso_ = dbAcesso;
}

SpoolKey ImportadorBilhetes::proximaChave() {
    if (!ultimaChave_ && !drenando_) carregarPendentes();
    if (drenando_ && !filaPendente_.isEmpty()) ultimaChave_ = filaPendente_.last().key;
    if (!ultimaChave_ || ultimaChave_->isNull())
        return SpoolKey{QUuid::createUuid().toString(QUuid::WithoutBraces), 1};
    return SpoolKey{ultimaChave_->batch, ultimaChave_->seq + 1};
}

bool ImportadorBilhetes::carregarPendentes() {
    QStringList ilegiveis;
    QList<KeyedHistoryRow> linhas = pendentes_.loadKeyed(&ilegiveis);
    for (const QString& linha : ilegiveis) {
        pendentes_.reject(linha);
        log_.Gravalog(
            QStringLiteral("Linha ilegível de bilhetes off-line pendentes movida para %1.")
                .arg(pendentes_.rejectedFilePath()));
    }
    // Every row gets its key: the rows of one batch, rising, as appended. Lines written
    // before rows had keys (and any after a row of another batch) take the next keys of
    // the batch before them; a key already given is never changed, since the database
    // may hold it.
    bool mudou = !ilegiveis.isEmpty();
    SpoolKey anterior;
    for (KeyedHistoryRow& l : linhas) {
        if (!l.key.isNull() &&
            (anterior.isNull() || (l.key.batch == anterior.batch && l.key.seq > anterior.seq))) {
            anterior = l.key;
            continue;
        }
        l.key = anterior.isNull() ? SpoolKey{QUuid::createUuid().toString(QUuid::WithoutBraces), 1}
                                  : SpoolKey{anterior.batch, anterior.seq + 1};
        anterior = l.key;
        mudou = true;
    }
    if (mudou) {
        QString erro;
        if (!pendentes_.replaceKeyed(linhas, &erro)) {
            log_.Gravalog(
                QStringLiteral("ERRO ao atualizar %1: %2").arg(pendentes_.filePath(), erro));
            return false;
        }
    }
    ultimaChave_ = anterior;
    filaPendente_ = std::move(linhas);
    return true;
}

bool ImportadorBilhetes::reimportarPendentes() {
    if (drenando_) return true;
    if (!configuracaoDrenagem_ || pendentes_.isEmpty() || !banco_.disponivel()) return false;
    if (!carregarPendentes() || filaPendente_.isEmpty()) return false;
    drenando_ = true;
    importadosNaDrenagem_ = 0;
    log_.Gravalog(
        QStringLiteral("Importando %1 bilhete(s) off-line pendente(s).").arg(filaPendente_.size()));
    entregarGrupoPendente();
    return true;
}

void ImportadorBilhetes::entregarGrupoPendente() {
    const bool bloquearRepetidos = dm_.bloquearRepetidos();
    escritorPendentes_.submit(
        filaPendente_.mid(0, PendingTicketWriter::kGroupSize), configuracaoDrenagem_(), dbAcesso_,
        [bloquearRepetidos](OfflineTicketDatabase& banco, const HistoryRecord& passagem,
                            const QString& textoLiberado) {
            ImportarBilhetePendente(banco, passagem, bloquearRepetidos, textoLiberado);
        });
}

void ImportadorBilhetes::grupoPendenteGravado() {
    std::optional<PendingTicketWriter::Outcome> feito = escritorPendentes_.takeOutcome();
    if (!feito) return;
    qsizetype saem = feito->consumed;
    importadosNaDrenagem_ += feito->written;
    if (feito->status == PendingTicketWriter::Status::Refused && saem < filaPendente_.size()) {
        // The database answers but refuses this ticket: retrying will not help. It is set
        // aside for a person to look at (and is in the monthly file).
        rejeitar(filaPendente_.at(saem).row, feito->why);
        ++saem;
    }
    filaPendente_.remove(0, std::min(saem, filaPendente_.size()));
    bool continuar = feito->status != PendingTicketWriter::Status::DatabaseAway;
    if (saem > 0) {
        // Once per group: rows written are recognised by their key if this does not happen.
        QString erro;
        if (!pendentes_.replaceKeyed(filaPendente_, &erro)) {
            log_.Gravalog(
                QStringLiteral("ERRO ao atualizar %1: %2").arg(pendentes_.filePath(), erro));
            continuar = false;
        }
    }
    if (continuar && !filaPendente_.isEmpty()) {
        entregarGrupoPendente();
        return;
    }
    drenando_ = false;
    if (filaPendente_.isEmpty()) ultimaChave_.reset();
    filaPendente_.clear();
    log_.Gravalog(
        QStringLiteral("%1 bilhete(s) off-line pendente(s) importado(s).")
            .arg(importadosNaDrenagem_) +
        (temPendentes()
             ? QStringLiteral(" Os demais aguardam o banco de dados (%1).").arg(feito->why)
             : QString()));
    agendarNovaTentativa();
    emit drenagemConcluida();
}

void ImportadorBilhetes::agendarNovaTentativa() {
    if ((temPendentes() || arquivo_.hasPending()) && !novaTentativa_.isActive())
        novaTentativa_.start();
}

}  // namespace zelvar
