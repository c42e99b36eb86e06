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
#include "machine/offline_ticket_rules.h"
#include "model/vexa.h"

namespace zelvar {

namespace {

const QString kSoftwareRefeitorio = QStringLiteral("Bandejar");

}  // namespace

ImportadorBilhetes::ImportadorBilhetes(QString pastaAcessos, QString pastaEstado,
                                       OfflineTicketDatabase& banco, AccessDatabase& dm,
                                       EventLog& log, QObject* parent)
    : QObject(parent),
      pasta_(std::move(pastaAcessos)),
      arquivo_(pasta_, QDir(pastaEstado).filePath(QStringLiteral("AcessosPendentes.txt")),
               [&log](QtMsgType nivel, const QString& linha) {
                   if (nivel == QtCriticalMsg || nivel == QtFatalMsg)
                       log.error(lcMachine(), linha);
                   else if (nivel == QtWarningMsg)
                       log.warning(lcMachine(), linha);
                   else
                       log.info(lcMachine(), linha);
               }),
      marcas_(QDir(pastaEstado).filePath(QStringLiteral("bilhetes-coletados"))),
      banco_(banco),
      dm_(dm),
      log_(log),
      bloquearRepetidos_(std::make_shared<std::atomic<bool>>(dm.bloquearRepetidos())) {
    // Lines in the monthly file: the journal may let their records go.
    connect(
        &arquivo_, &TicketFileWriter::written, this,
        [this](quint64 seq, const SpoolKey& chave) { dm_.ticketLinesWritten(seq, chave); },
        Qt::QueuedConnection);
    // Every journalled ticket's line, once durable, in the journal's order.
    dm_.setTicketLineSink(
        this, [this](const JournalRecord& r) { arquivo_.post(r.seq, r.key, r.line, r.day); });
    // The lines of tickets an earlier run journalled and may not have written.
    for (const JournalRecord& r : dm_.ticketLinesToReplay())
        arquivo_.post(r.seq, r.key, r.line, r.day, true);
    // The tickets of one turn of the event loop, from every terminal, go in one group.
    proximoGrupo_.setSingleShot(true);
    proximoGrupo_.setInterval(0);
    connect(&proximoGrupo_, &QTimer::timeout, this, &ImportadorBilhetes::gravarGrupo);
    // The import rules run on the journal's writer, on its own connection.
    dm_.setTicketImport([bloquear = bloquearRepetidos_](OfflineTicketDatabase& db,
                                                        const HistoricoPassagem& passagem,
                                                        const QString& textoLiberado) {
        ImportarBilhetePendente(db, passagem, bloquear->load(), textoLiberado);
    });
}

// The import rules stay with the data module (they hold nothing of this importer): a
// journalled ticket is written whether or not an importer is there. Its lines go to the
// importer that replaced this one, if any.
ImportadorBilhetes::~ImportadorBilhetes() {
    dm_.setTicketLineSink(this, {});
}

void ImportadorBilhetes::novaTentativa() {
    arquivo_.retryNow();
    arquivo_.waitIdle(10000);
}

QString ImportadorBilhetes::arquivoDoMes() const {
    return arquivo_.monthFile(clock().nowDateTime().date());
}

namespace {

// The file mark of a terminal an older server wrote while the database was away: the last
// ticket's bytes after one state byte, taken (the import began) or done (it ended).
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
        // What the ticket says; the rest is the database's, once it answers.
        HistoricoPassagem passagem;
        passagem.horarioPassagem = *p.horaBatida;
        passagem.cracha = p.cracha;
        passagem.sentido = CorrigirSentidoLiberacaoInvertida(p.sentido, vexa);
        passagem.estado = p.estado;
        passagem.numTerminal = vexa.Numero;
        passagem.dedutivoOffLine = vexa.DedutivoOffLine;
        b.passagem = passagem;
    } catch (const std::exception& e) {
        b.aviso =
            withDetail(QStringLiteral("Erro ao importar acesso"), QString::fromStdString(e.what()));
        b.linhaEscrita = true;  // nothing to write
    }
    return b;
}

bool ImportadorBilhetes::importaBilhete(TVexa& vexa, const QByteArray& bytes, bool podeSerReenvio,
                                        std::function<void()> guardado) {
    ColetaBilhete(vexa, bytes, podeSerReenvio, [guardado = std::move(guardado)](Resultado r) {
        if (r != Resultado::NaoGuardado) guardado();
    });
    return false;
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
    bloquearRepetidos_->store(dm_.bloquearRepetidos());
    const QDate hoje = clock().nowDateTime().date();
    int guardados = 0;
    std::vector<std::pair<Conclusao, Resultado>> agora;
    for (BilheteNaFila& b : grupo) {
        if (jaColetado(b)) {
            log_.info(lcMachine(),
                      QStringLiteral("Vexa %1: bilhete off-line reenviado (%2) já importado; "
                                     "confirmado sem nova importação.")
                          .arg(b.terminal)
                          .arg(QString::fromLatin1(b.bytes.toHex(' '))));
            agora.emplace_back(std::move(b.concluir), Resultado::JaImportado);
            continue;
        }
        if (!b.aviso.isEmpty()) log_.error(lcMachine(), b.aviso);
        // The record holds the ticket's row and its line: once it is synced the terminal
        // is answered, and the line goes to the monthly file behind the ones before it.
        JournalRecord registro;
        registro.lane = JournalLane::Ticket;
        registro.row = b.passagem;
        registro.terminal = b.terminal;
        registro.ticket = b.bytes;
        registro.line = b.linha;
        registro.day = hoje;
        Conclusao concluir = std::move(b.concluir);
        if (!dm_.journalTicket(registro, [concluir](const JournalRecord&) {
                if (concluir) concluir(Resultado::Guardado);
            })) {
            log_.error(lcMachine(),
                       QStringLiteral("ERRO ao importar acesso (terminal %1, %2): o diário não "
                                      "está disponível; ele fica no terminal.")
                           .arg(b.terminal)
                           .arg(QString::fromLatin1(b.bytes.toHex(' '))));
            agora.emplace_back(std::move(concluir), Resultado::NaoGuardado);
            continue;
        }
        ++guardados;
        // An older server's file mark is older than the journal from now on.
        if (!b.bytes.isEmpty() && !marcas_.last(b.terminal).isEmpty()) {
            QString erro;
            if (!marcas_.remember(b.terminal, {}, &erro))
                log_.error(lcMachine(),
                           QStringLiteral("Vexa %1: não foi possível apagar a marca antiga em %2 "
                                          "(%3).")
                               .arg(b.terminal)
                               .arg(marcas_.folder(), erro));
        }
    }
    serviceMetrics().countTicketsCollected(guardados);
    // A callback may end this importer, so nothing of it is touched after them.
    for (auto& [concluir, resultado] : agora)
        if (concluir) concluir(resultado);
}

bool ImportadorBilhetes::jaColetado(const BilheteNaFila& b) {
    if (!b.podeSerReenvio) return false;
    // A mark an older server left while the database was away is newer than the
    // database's; "taken" means that import may not have ended: it is taken again.
    const QByteArray antiga = marcas_.last(b.terminal);
    if (!antiga.isEmpty()) return antiga.at(0) == kMarcaFeito && antiga.mid(1) == b.bytes;
    return dm_.ultimoBilheteColetado(b.terminal) == b.bytes;
}

std::optional<HistoricoPassagem> PassagemDoBilhete(OfflineTicketDatabase& banco,
                                                   const HistoricoPassagem& passagem,
                                                   std::optional<bool> dedutivo,
                                                   bool conferirRepetido,
                                                   const std::optional<TerminalColeta>* lido,
                                                   const QString& textoLiberado) {
    QChar sentido = passagem.sentido;
    const std::optional<TerminalColeta> terminal =
        lido ? *lido : banco.terminal(passagem.numTerminal);
    if (terminal)
        sentido =
            AplicarSentidoOperacao(sentido, terminal->sentidoOperacao, terminal->acessoDedutivo);
    // Rows spooled before the setting travelled with them: the terminal's row decides.
    const bool dedutivoOffLine = dedutivo.value_or(terminal && terminal->dedutivoOffLine &&
                                                   terminal->acessoDedutivo == QLatin1String("S"));

    const std::optional<PedestreColeta> pedestre = banco.pedestre(passagem.cracha);
    int tabela = 0;
    if (terminal && terminal->software == kSoftwareRefeitorio)
        tabela = banco.refeicao(pedestre ? pedestre->codigo : 0, passagem.horarioPassagem.time());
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
            repetido = banco.passagemRegistrada(pedestre->codigo, passagem.numTerminal,
                                                passagem.horarioPassagem);
        } catch (const std::exception&) {
        }
    }
    if (repetido) return std::nullopt;

    // The ticket's own values (badge, time, state, terminal) stay; the rest completes it.
    HistoricoPassagem h = passagem;
    h.sentido = sentido;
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
    h.msgErro = textoLiberado;
    h.dedutivoOffLine.reset();
    return h;
}

void ImportarBilhetePendente(OfflineTicketDatabase& banco, const HistoricoPassagem& passagem,
                             bool bloquearRepetidos, const QString& textoLiberado) {
    const std::optional<HistoricoPassagem> h = PassagemDoBilhete(
        banco, passagem, passagem.dedutivoOffLine, bloquearRepetidos, nullptr, textoLiberado);
    if (h) banco.gravarHistorico(*h);
}

}  // namespace zelvar
