#include "bio/fprint_layer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

// GLib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <fprint.h>
#pragma pop_macro("signals")

namespace zelvar {

namespace {

// The user number a print of the index stands for.
constexpr char kChaveUsuario[] = "zelvar-usuario";
// Finger readings remembered for identify(), newest last.
constexpr size_t kLeiturasLembradas = 8;
// After a reader fault, the next identification starts after this pause.
constexpr guint kPausaAposFalhaMs = 1000;

// The digest that travels with a FIR text: SHA-256 of the print, in hexadecimal.
QByteArray resumo(const QByteArray& print) {
    return QCryptographicHash::hash(print, QCryptographicHash::Sha256).toHex();
}

QString textoErro(const GError* e) {
    // libfprint's own words, set apart from ours.
    return e ? libraryText(u"libfprint", QString::fromUtf8(e->message))
             : QStringLiteral("erro desconhecido");
}

QString paraTexto(FpPrint* print) {
    guchar* dados = nullptr;
    gsize tamanho = 0;
    GError* e = nullptr;
    if (!fp_print_serialize(print, &dados, &tamanho, &e)) {
        g_clear_error(&e);
        return {};
    }
    const QByteArray bytes(reinterpret_cast<const char*>(dados), qsizetype(tamanho));
    g_free(dados);
    return QString::fromLatin1(bytes.toBase64() + '.' + resumo(bytes));
}

FpPrint* deTexto(const QString& texto) {
    // libfprint aborts the process on a print cut short or damaged instead of refusing
    // it: only a text whose digest matches what was written is handed to it.
    const QByteArray t = texto.trimmed().toLatin1();
    const qsizetype ponto = t.lastIndexOf('.');
    if (ponto < 0) return nullptr;
    const auto decodificado =
        QByteArray::fromBase64Encoding(t.left(ponto), QByteArray::AbortOnBase64DecodingErrors);
    if (!decodificado || decodificado.decoded.size() <= 3 ||
        resumo(decodificado.decoded) != t.mid(ponto + 1))
        return nullptr;
    GError* e = nullptr;
    FpPrint* p =
        fp_print_deserialize(reinterpret_cast<const guchar*>(decodificado.decoded.constData()),
                             gsize(decodificado.decoded.size()), &e);
    g_clear_error(&e);
    if (p && g_object_is_floating(p)) g_object_ref_sink(p);
    return p;
}

}  // namespace

// Shared by the server's thread (the public calls) and the reader's thread (everything
// that touches the device). `m` guards what both use.
struct FprintLayer::Worker {
    LogSink log;
    QObject receptor;  // on the server's thread: log lines are delivered through it

    // The reader's thread.
    std::thread thread;
    GMainContext* ctx = nullptr;
    GMainLoop* loop = nullptr;
    FpDevice* leitor = nullptr;
    GCancellable* cancelar = nullptr;  // of the reading under way
    bool emCurso = false;
    bool leituraDescartada = false;  // the reading under way began during a pause
    bool encerrando = false;
    // When the finger of the reading under way was laid; unset until it is.
    std::optional<QElapsedTimer> dedoPousado;
    std::atomic<int> limiteIdentificacaoMs{FprintLayer::kLimiteIdentificacaoMs};
    std::atomic<bool> recomecoPedido{false};  // a restart is queued for the reader's thread

    std::mutex m;
    std::condition_variable abriu;
    std::optional<bool> aberto;  // the answer of the first opening
    QString erroAbertura;
    QString nome;  // empty while no reader is open
    bool pausado = false;
    std::multimap<int, FpPrint*> indice;  // one reference each
    struct Leitura {
        QString fir;
        std::optional<int> usuario;
        QElapsedTimer idade;
    };
    std::optional<Leitura> pendente;
    std::deque<std::pair<QString, std::optional<int>>> recentes;
    bool avisouConversao = false;
    bool avisouNivel = false;
    // The reader's last failure, said once: a reader that keeps failing (too hot, say) is
    // retried every moment and would fill the error log file.
    QString ultimaFalha;

    // Any thread: the line reaches the log on the server's thread.
    void logar(const QString& t, QtMsgType nivel = QtInfoMsg) {
        if (!log) return;
        if (QThread::currentThread() == receptor.thread())
            log.write(nivel, t);
        else
            QMetaObject::invokeMethod(
                &receptor, [this, t, nivel] { log.write(nivel, t); }, Qt::QueuedConnection);
    }

    // Runs `f` on the reader's thread.
    template <typename F>
    void noLeitor(F f) {
        auto* caixa = new F(std::move(f));
        g_main_context_invoke_full(
            ctx, G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
                (*static_cast<F*>(p))();
                return G_SOURCE_REMOVE;
            },
            caixa, [](gpointer p) { delete static_cast<F*>(p); });
    }

    // --- the reader's thread ---

    // A reading starts whenever the reader is open and idle.
    void iniciar() {
        if (!leitor || encerrando || emCurso) return;
        GPtrArray* galeria = nullptr;
        bool descartar = false;
        {
            std::lock_guard trava(m);
            descartar = pausado;
            galeria = g_ptr_array_new_full(guint(indice.size()), g_object_unref);
            if (!descartar)
                for (const auto& [usuario, print] : indice)
                    g_ptr_array_add(galeria, g_object_ref(print));
        }
        emCurso = true;
        leituraDescartada = descartar;
        dedoPousado.reset();
        cancelar = g_cancellable_new();
        // Paused, the reader still takes fingers and throws them away: a finger laid
        // during the pause must not come out as a release once it ends. With nobody to match, a
        // finger is read and refused.
        if (descartar || galeria->len == 0)
            fp_device_capture(leitor, TRUE, cancelar, &Worker::aoCapturar, this);
        else
            fp_device_identify(leitor, galeria, cancelar, nullptr, nullptr, nullptr,
                               &Worker::aoIdentificar, this);
        g_ptr_array_unref(galeria);
    }

    // Any thread. Changes that come in a burst (the index loaded at start, one print
    // after another) restart the reading once, not once each.
    void pedirRecomeco() {
        if (!thread.joinable() || recomecoPedido.exchange(true)) return;
        noLeitor([this] {
            recomecoPedido = false;
            recomecar();
        });
    }

    // The index changed or the pause ended: the reading under way starts again with it.
    void recomecar() {
        if (emCurso)
            g_cancellable_cancel(cancelar);
        else
            iniciar();
    }

    static void aoCapturar(GObject* origem, GAsyncResult* resultado, gpointer dados) {
        GError* e = nullptr;
        FpImage* imagem = fp_device_capture_finish(FP_DEVICE(origem), resultado, &e);
        if (imagem) g_object_unref(imagem);
        static_cast<Worker*>(dados)->concluir(e, nullptr, nullptr);
        g_clear_error(&e);
    }

    static void aoIdentificar(GObject* origem, GAsyncResult* resultado, gpointer dados) {
        FpPrint* igual = nullptr;
        FpPrint* lido = nullptr;
        GError* e = nullptr;
        fp_device_identify_finish(FP_DEVICE(origem), resultado, &igual, &lido, &e);
        static_cast<Worker*>(dados)->concluir(e, lido, igual);
        g_clear_object(&igual);
        g_clear_object(&lido);
        g_clear_error(&e);
    }

    void aoMudarDedo() {
        if (!dedoPousado && leitor &&
            (fp_device_get_finger_status(leitor) & FP_FINGER_STATUS_PRESENT)) {
            dedoPousado.emplace();
            dedoPousado->start();
        }
    }

    void concluir(const GError* e, FpPrint* lido, FpPrint* igual) {
        emCurso = false;
        const qint64 desdeODedo = dedoPousado ? dedoPousado->elapsed() : 0;
        dedoPousado.reset();
        g_clear_object(&cancelar);
        if (encerrando) {
            fechar();
            return;
        }
        // A read, or a finger the reader could not make out: the reader works again.
        if (!e || e->domain == FP_DEVICE_RETRY) ultimaFalha.clear();
        if (e && g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            // Stopped on purpose (index changed, pause): nothing was read.
        } else if (e && e->domain == FP_DEVICE_RETRY) {
            logar(QStringLiteral("Leitor biométrico: digital não lida (%1).").arg(textoErro(e)),
                  QtWarningMsg);
        } else if (e) {
            const QString falha =
                withDetail(QStringLiteral("Erro no leitor biométrico"), textoErro(e));
            if (falha != ultimaFalha) logar(falha, QtCriticalMsg);
            ultimaFalha = falha;
            GSource* s = g_timeout_source_new(kPausaAposFalhaMs);
            g_source_set_callback(
                s,
                [](gpointer p) -> gboolean {
                    static_cast<Worker*>(p)->iniciar();
                    return G_SOURCE_REMOVE;
                },
                this, nullptr);
            g_source_attach(s, ctx);
            g_source_unref(s);
            return;
        } else if (desdeODedo > limiteIdentificacaoMs) {
            // The person has given up or gone by now: a release this late would open the
            // turnstile for whoever stands there.
            logar(QStringLiteral("Leitor biométrico: identificação levou %1 ms (limite %2 ms); "
                                 "leitura descartada.")
                      .arg(desdeODedo)
                      .arg(limiteIdentificacaoMs.load()));
        } else {
            Leitura l;
            l.fir = lido ? paraTexto(lido) : QString();
            if (igual)
                l.usuario = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(igual), kChaveUsuario));
            l.idade.start();
            std::lock_guard trava(m);
            if (!l.fir.isEmpty()) {
                recentes.emplace_back(l.fir, l.usuario);
                if (recentes.size() > kLeiturasLembradas) recentes.pop_front();
            }
            if (!pausado && !leituraDescartada) pendente = std::move(l);
        }
        iniciar();
    }

    void abrir() {
        fp_device_open(
            leitor, nullptr,
            [](GObject* origem, GAsyncResult* r, gpointer p) {
                auto* w = static_cast<Worker*>(p);
                GError* e = nullptr;
                const bool ok = fp_device_open_finish(FP_DEVICE(origem), r, &e);
                if (!ok) g_clear_object(&w->leitor);
                {
                    std::lock_guard trava(w->m);
                    if (!ok) {
                        w->nome.clear();
                        w->erroAbertura = textoErro(e);
                    }
                    w->aberto = ok;
                }
                g_clear_error(&e);
                w->abriu.notify_all();
                w->iniciar();
            },
            this);
    }

    void fechar() {
        if (!leitor) {
            g_main_loop_quit(loop);
            return;
        }
        fp_device_close(
            leitor, nullptr,
            [](GObject* origem, GAsyncResult* r, gpointer p) {
                fp_device_close_finish(FP_DEVICE(origem), r, nullptr);
                g_main_loop_quit(static_cast<Worker*>(p)->loop);
            },
            this);
    }

    void encerrar() {
        encerrando = true;
        if (emCurso)
            g_cancellable_cancel(cancelar);  // concluir() closes
        else
            fechar();
    }

    void retirado() {  // the reader was unplugged
        {
            std::lock_guard trava(m);
            nome.clear();
            pendente.reset();
        }
        if (emCurso) g_cancellable_cancel(cancelar);
        g_clear_object(&leitor);
    }
};

FprintLayer::FprintLayer(LogSink log) : w_(std::make_shared<Worker>()) {
    w_->log = std::move(log);
}

FprintLayer::~FprintLayer() {
    Worker& w = *w_;
    if (w.thread.joinable()) {
        w.noLeitor([&w] { w.encerrar(); });
        w.thread.join();
    }
    if (w.leitor) g_clear_object(&w.leitor);
    if (w.loop) g_main_loop_unref(w.loop);
    if (w.ctx) g_main_context_unref(w.ctx);
    for (auto& [usuario, print] : w.indice) g_object_unref(print);
}

bool FprintLayer::start(int timeoutMs) {
    Worker& w = *w_;
    if (w.thread.joinable()) return firstReaderName().has_value();
    w.logar(QStringLiteral("Inicializando objetos biométricos..."));
    // Readers are looked for here, once: libfprint waits for them on this thread's
    // context. Everything after runs on the reader's own thread.
    FpContext* contexto = fp_context_new();
    GPtrArray* leitores = fp_context_get_devices(contexto);
    if (!leitores || leitores->len == 0) {
        w.logar(QStringLiteral("Nenhum Tatu USB conectado."), QtWarningMsg);
        g_object_unref(contexto);
        return false;
    }
    w.leitor = FP_DEVICE(g_object_ref(g_ptr_array_index(leitores, 0)));
    g_object_unref(contexto);
    w.nome = QString::fromUtf8(fp_device_get_name(w.leitor));
    w.logar(QStringLiteral("Tatu USB conectado ") + w.nome);
    g_signal_connect(w.leitor, "removed", G_CALLBACK(+[](FpDevice*, gpointer p) {
                         auto* w = static_cast<Worker*>(p);
                         w->logar(QStringLiteral("Tatu USB desconectado."));
                         w->noLeitor([w] { w->retirado(); });
                     }),
                     &w);

    // Emitted on the reader's thread, where the device works.
    g_signal_connect(w.leitor, "notify::finger-status",
                     G_CALLBACK(+[](FpDevice*, GParamSpec*, gpointer p) {
                         static_cast<Worker*>(p)->aoMudarDedo();
                     }),
                     &w);
    w.ctx = g_main_context_new();
    w.loop = g_main_loop_new(w.ctx, FALSE);
    w.thread = std::thread([&w] {
        g_main_context_push_thread_default(w.ctx);
        w.abrir();
        g_main_loop_run(w.loop);
        g_main_context_pop_thread_default(w.ctx);
    });
    bool aberto = false;
    QString erro = QStringLiteral("o leitor não respondeu");
    {
        std::unique_lock trava(w.m);
        w.abriu.wait_for(trava, std::chrono::milliseconds(timeoutMs),
                         [&w] { return w.aberto.has_value(); });
        aberto = w.aberto.value_or(false);
        if (w.aberto) erro = w.erroAbertura;
    }
    if (aberto)
        w.logar(QStringLiteral("Leitor biométrico inicializado com sucesso!"));
    else
        w.logar(
            withDetail(QStringLiteral("Erro ao abrir comunicação com o leitor biométrico"), erro),
            QtCriticalMsg);
    return aberto;
}

std::optional<QString> FprintLayer::firstReaderName() {
    std::lock_guard trava(w_->m);
    if (w_->nome.isEmpty() || !w_->aberto.value_or(false)) return std::nullopt;
    return w_->nome;
}

bool FprintLayer::fingerPresent() {
    std::lock_guard trava(w_->m);
    auto& p = w_->pendente;
    if (p && p->idade.hasExpired(kValidadeLeituraMs)) p.reset();  // nobody came for it
    return p.has_value();
}

QString FprintLayer::capture(int) {
    std::lock_guard trava(w_->m);
    auto& p = w_->pendente;
    if (!p || p->idade.hasExpired(kValidadeLeituraMs)) {
        p.reset();
        return {};
    }
    const QString fir = p->fir;
    p.reset();
    return fir;
}

void FprintLayer::setIdentificationLimitMs(int ms) {
    w_->limiteIdentificacaoMs = ms;
}

void FprintLayer::setPaused(bool paused) {
    Worker& w = *w_;
    {
        std::lock_guard trava(w.m);
        if (w.pausado == paused) return;
        w.pausado = paused;
        if (paused) w.pendente.reset();
    }
    w.pedirRecomeco();
}

void FprintLayer::clearIndex() {
    Worker& w = *w_;
    {
        std::lock_guard trava(w.m);
        for (auto& [usuario, print] : w.indice) g_object_unref(print);
        w.indice.clear();
    }
    w.pedirRecomeco();
}

bool FprintLayer::addToIndex(const QString& firText, int userId) {
    Worker& w = *w_;
    FpPrint* p = deTexto(firText);
    if (!p) return false;
    // A print of another kind of reader would never match on this one.
    if (w.leitor && !fp_print_compatible(p, w.leitor)) {
        g_object_unref(p);
        return false;
    }
    g_object_set_data(G_OBJECT(p), kChaveUsuario, GINT_TO_POINTER(userId));
    {
        std::lock_guard trava(w.m);
        w.indice.emplace(userId, p);
    }
    w.pedirRecomeco();
    return true;
}

bool FprintLayer::removeFromIndex(int userId) {
    Worker& w = *w_;
    {
        std::lock_guard trava(w.m);
        auto [de, ate] = w.indice.equal_range(userId);
        if (de == ate) return false;
        for (auto i = de; i != ate; ++i) g_object_unref(i->second);
        w.indice.erase(de, ate);
    }
    w.pedirRecomeco();
    return true;
}

int FprintLayer::indexSize() const {
    std::lock_guard trava(w_->m);
    return int(w_->indice.size());
}

std::optional<int> FprintLayer::identify(const QString& firText, int securityLevel) {
    Worker& w = *w_;
    if (!w.avisouNivel && securityLevel != 5) {
        w.avisouNivel = true;
        w.logar(QStringLiteral("Leitor biométrico: nível de segurança %1 pedido; o libfprint "
                               "compara com o limiar do próprio leitor.")
                    .arg(securityLevel));
    }
    if (firText.isEmpty()) return std::nullopt;
    std::lock_guard trava(w.m);
    for (auto i = w.recentes.rbegin(); i != w.recentes.rend(); ++i) {
        if (i->first != firText) continue;
        // Matched when it was read; still so only while the user is in the index.
        if (i->second && w.indice.count(*i->second) > 0) return i->second;
        return std::nullopt;
    }
    return std::nullopt;
}

QString FprintLayer::firFromTemplates(const QByteArray&, const QByteArray&, MinutiaeForm) {
    if (!w_->avisouConversao) {
        w_->avisouConversao = true;
        w_->logar(
            QStringLiteral("Leitor biométrico: os templates dos terminais não têm forma "
                           "no libfprint; nenhuma digital do PC é feita deles."));
    }
    return {};
}

std::optional<QByteArray> FprintLayer::convertTemplate(const QByteArray& tpl, MinutiaeForm from,
                                                       MinutiaeForm) {
    firFromTemplates(tpl, tpl, from);
    return std::nullopt;
}

QString enrolOnFirstReader(QString* error) {
    FpContext* contexto = fp_context_new();
    GPtrArray* leitores = fp_context_get_devices(contexto);
    QString fir;
    GError* e = nullptr;
    if (!leitores || leitores->len == 0) {
        if (error) *error = QStringLiteral("Nenhum Tatu USB conectado.");
    } else {
        auto* d = static_cast<FpDevice*>(g_ptr_array_index(leitores, 0));
        if (fp_device_open_sync(d, nullptr, &e)) {
            FpPrint* modelo = fp_print_new(d);
            if (FpPrint* p = fp_device_enroll_sync(d, modelo, nullptr, nullptr, nullptr, &e)) {
                fir = paraTexto(p);
                g_object_unref(p);
            }
            fp_device_close_sync(d, nullptr, nullptr);
        }
        if (e && error) *error = textoErro(e);
    }
    g_clear_error(&e);
    g_object_unref(contexto);
    return fir;
}

}  // namespace zelvar
