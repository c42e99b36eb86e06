#include "bio/fprint_layer.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <deque>
#include <map>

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
constexpr int kPausaAposFalhaMs = 1000;

QString textoErro(const GError* e) {
    return e ? QString::fromUtf8(e->message) : QStringLiteral("erro desconhecido");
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
    return QString::fromLatin1(bytes.toBase64());
}

FpPrint* deTexto(const QString& texto) {
    const auto decodificado = QByteArray::fromBase64Encoding(
        texto.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decodificado || decodificado.decoded.isEmpty()) return nullptr;
    GError* e = nullptr;
    FpPrint* p =
        fp_print_deserialize(reinterpret_cast<const guchar*>(decodificado.decoded.constData()),
                             gsize(decodificado.decoded.size()), &e);
    g_clear_error(&e);
    if (p && g_object_is_floating(p)) g_object_ref_sink(p);
    return p;
}

}  // namespace

struct FprintLayer::Worker {
    LogSink log;
    FpContext* contexto = nullptr;
    FpDevice* leitor = nullptr;  // the reader open, or null
    QString nome;
    std::multimap<int, FpPrint*> indice;  // one reference each
    GCancellable* cancelar = nullptr;     // of the reading under way
    bool emCurso = false;
    bool pausado = false;
    bool encerrando = false;
    struct Leitura {
        QString fir;
        std::optional<int> usuario;
        QElapsedTimer idade;
    };
    std::optional<Leitura> pendente;
    std::deque<std::pair<QString, std::optional<int>>> recentes;
    QTimer bombear;    // runs GLib's context when Qt's loop does not
    QTimer aposFalha;  // the next reading after a fault
    bool avisouConversao = false;
    bool avisouNivel = false;

    void logar(const QString& t) const {
        if (log) log(t);
    }

    // A reading starts when the reader is open, not paused and idle.
    void iniciar() {
        if (!leitor || pausado || encerrando || emCurso) return;
        emCurso = true;
        cancelar = g_cancellable_new();
        if (indice.empty()) {
            // Nobody to match: a finger is still read, and refused.
            fp_device_capture(leitor, TRUE, cancelar, &Worker::aoCapturar, this);
            return;
        }
        GPtrArray* galeria = g_ptr_array_new_full(guint(indice.size()), g_object_unref);
        for (const auto& [usuario, print] : indice) g_ptr_array_add(galeria, g_object_ref(print));
        fp_device_identify(leitor, galeria, cancelar, nullptr, nullptr, nullptr,
                           &Worker::aoIdentificar, this);
        g_ptr_array_unref(galeria);
    }

    // The index changed or the pause ended: the reading under way starts again with it.
    void recomecar() {
        if (emCurso)
            g_cancellable_cancel(cancelar);
        else
            iniciar();
    }

    static void aoCapturar(GObject* origem, GAsyncResult* resultado, gpointer dados) {
        auto* w = static_cast<Worker*>(dados);
        GError* e = nullptr;
        FpImage* imagem = fp_device_capture_finish(FP_DEVICE(origem), resultado, &e);
        if (imagem) g_object_unref(imagem);
        w->concluir(e, nullptr, nullptr);
        g_clear_error(&e);
    }

    static void aoIdentificar(GObject* origem, GAsyncResult* resultado, gpointer dados) {
        auto* w = static_cast<Worker*>(dados);
        FpPrint* igual = nullptr;
        FpPrint* lido = nullptr;
        GError* e = nullptr;
        fp_device_identify_finish(FP_DEVICE(origem), resultado, &igual, &lido, &e);
        w->concluir(e, lido, igual);
        g_clear_object(&igual);
        g_clear_object(&lido);
        g_clear_error(&e);
    }

    void concluir(const GError* e, FpPrint* lido, FpPrint* igual) {
        emCurso = false;
        g_clear_object(&cancelar);
        if (e && g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            // Stopped on purpose (index changed, pause, end): nothing was read.
        } else if (e && e->domain == FP_DEVICE_RETRY) {
            logar(QStringLiteral("Leitor biométrico: digital não lida (%1).").arg(textoErro(e)));
        } else if (e) {
            logar(QStringLiteral("Erro no leitor biométrico: %1").arg(textoErro(e)));
            if (!encerrando) aposFalha.start(kPausaAposFalhaMs);
            return;
        } else {
            Leitura l;
            l.fir = lido ? paraTexto(lido) : QString();
            if (igual)
                l.usuario = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(igual), kChaveUsuario));
            l.idade.start();
            if (!l.fir.isEmpty()) {
                recentes.emplace_back(l.fir, l.usuario);
                if (recentes.size() > kLeiturasLembradas) recentes.pop_front();
            }
            if (!pausado) pendente = std::move(l);
        }
        iniciar();
    }

    bool abrir(FpDevice* d, int timeoutMs) {
        QEventLoop espera;
        bool aberto = false;
        bool respondeu = false;
        struct Abertura {
            QEventLoop* espera;
            bool* aberto;
            bool* respondeu;
            QString erro;
        } a{&espera, &aberto, &respondeu, {}};
        fp_device_open(
            d, nullptr,
            [](GObject* origem, GAsyncResult* r, gpointer p) {
                auto* a = static_cast<Abertura*>(p);
                GError* e = nullptr;
                *a->aberto = fp_device_open_finish(FP_DEVICE(origem), r, &e);
                a->erro = textoErro(e);
                g_clear_error(&e);
                *a->respondeu = true;
                a->espera->quit();
            },
            &a);
        QTimer::singleShot(timeoutMs, &espera, &QEventLoop::quit);
        if (!respondeu) espera.exec();
        while (!respondeu) g_main_context_iteration(nullptr, TRUE);  // the answer must land
        if (!aberto) {
            logar(QStringLiteral("Erro ao abrir comunicação com o leitor biométrico[%1]")
                      .arg(a.erro));
            return false;
        }
        leitor = FP_DEVICE(g_object_ref(d));
        nome = QString::fromUtf8(fp_device_get_name(d));
        logar(QStringLiteral("Leitor biométrico inicializado com sucesso!"));
        return true;
    }

    static void aoRemover(FpContext*, FpDevice* d, gpointer dados) {
        auto* w = static_cast<Worker*>(dados);
        if (d != w->leitor) return;
        w->logar(QStringLiteral("Tatu USB desconectado: %1").arg(w->nome));
        w->pendente.reset();
        if (w->emCurso) g_cancellable_cancel(w->cancelar);
        g_clear_object(&w->leitor);
        w->nome.clear();
    }

    static void aoAdicionar(FpContext*, FpDevice* d, gpointer dados) {
        auto* w = static_cast<Worker*>(dados);
        if (w->leitor || w->encerrando) return;
        w->logar(
            QStringLiteral("Tatu USB conectado %1").arg(QString::fromUtf8(fp_device_get_name(d))));
        if (w->abrir(d, 5000)) w->iniciar();
    }
};

FprintLayer::FprintLayer(LogSink log) : w_(std::make_unique<Worker>()) {
    w_->log = std::move(log);
    w_->aposFalha.setSingleShot(true);
    QObject::connect(&w_->aposFalha, &QTimer::timeout, [w = w_.get()] { w->iniciar(); });
    QObject::connect(&w_->bombear, &QTimer::timeout, [] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    });
}

FprintLayer::~FprintLayer() {
    Worker& w = *w_;
    w.encerrando = true;
    w.aposFalha.stop();
    if (w.emCurso) g_cancellable_cancel(w.cancelar);
    while (w.emCurso) g_main_context_iteration(nullptr, TRUE);
    if (w.leitor) {
        fp_device_close_sync(w.leitor, nullptr, nullptr);
        g_clear_object(&w.leitor);
    }
    if (w.contexto) {
        g_signal_handlers_disconnect_by_data(w.contexto, &w);
        g_clear_object(&w.contexto);
    }
    for (auto& [usuario, print] : w.indice) g_object_unref(print);
}

bool FprintLayer::start(int timeoutMs) {
    Worker& w = *w_;
    if (w.contexto) return w.leitor != nullptr;
    w.logar(QStringLiteral("Inicializando objetos biométricos..."));
    // Qt runs GLib's main context in its own loop unless it was built or started without
    // GLib; then the layer runs it itself, often enough for a reader.
    const QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
    if (!d || !d->inherits("QEventDispatcherGlib")) w.bombear.start(10);
    w.contexto = fp_context_new();
    g_signal_connect(w.contexto, "device-removed", G_CALLBACK(&Worker::aoRemover), &w);
    GPtrArray* leitores = fp_context_get_devices(w.contexto);
    g_signal_connect(w.contexto, "device-added", G_CALLBACK(&Worker::aoAdicionar), &w);
    if (!leitores || leitores->len == 0) {
        w.logar(QStringLiteral("Nenhum Tatu USB conectado."));
        return false;
    }
    auto* primeiro = static_cast<FpDevice*>(g_ptr_array_index(leitores, 0));
    w.logar(QStringLiteral("Tatu USB conectado %1")
                .arg(QString::fromUtf8(fp_device_get_name(primeiro))));
    if (!w.abrir(primeiro, timeoutMs)) return false;
    w.iniciar();
    return true;
}

std::optional<QString> FprintLayer::firstReaderName() {
    if (!w_->leitor) return std::nullopt;
    return w_->nome;
}

bool FprintLayer::fingerPresent() {
    auto& p = w_->pendente;
    if (p && p->idade.hasExpired(kValidadeLeituraMs)) p.reset();  // nobody came for it
    return p.has_value();
}

QString FprintLayer::capture(int) {
    if (!fingerPresent()) return {};
    const QString fir = w_->pendente->fir;
    w_->pendente.reset();
    return fir;
}

void FprintLayer::setPaused(bool paused) {
    Worker& w = *w_;
    if (w.pausado == paused) return;
    w.pausado = paused;
    if (paused) {
        w.pendente.reset();
        if (w.emCurso) g_cancellable_cancel(w.cancelar);
    } else {
        w.iniciar();
    }
}

void FprintLayer::clearIndex() {
    for (auto& [usuario, print] : w_->indice) g_object_unref(print);
    w_->indice.clear();
    w_->recomecar();
}

bool FprintLayer::addToIndex(const QString& firText, int userId) {
    FpPrint* p = deTexto(firText);
    if (!p) return false;
    // A print of another kind of reader would never match on this one.
    if (w_->leitor && !fp_print_compatible(p, w_->leitor)) {
        g_object_unref(p);
        return false;
    }
    g_object_set_data(G_OBJECT(p), kChaveUsuario, GINT_TO_POINTER(userId));
    w_->indice.emplace(userId, p);
    w_->recomecar();
    return true;
}

bool FprintLayer::removeFromIndex(int userId) {
    auto [de, ate] = w_->indice.equal_range(userId);
    if (de == ate) return false;
    for (auto i = de; i != ate; ++i) g_object_unref(i->second);
    w_->indice.erase(de, ate);
    w_->recomecar();
    return true;
}

int FprintLayer::indexSize() const {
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
