#include "bio/fprint_layer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "bio/virtual_reader.h"
#include "common/clock.h"
#include "common/episode_log.h"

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
constexpr double kNunca = -1e12;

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

double agora() {
    return double(clock().tickMs()) / 1000.0;
}

bool retirado(FpDevice* d) {
    gboolean r = FALSE;
    g_object_get(d, "removed", &r, nullptr);
    return r;
}

// The socket of libfprint's virtual image reader, when `d` is that reader.
QString socketVirtual(FpDevice* d) {
    if (qstrcmp(fp_device_get_driver(d), "virtual_image") != 0) return {};
    const QString caminho = qEnvironmentVariable(kVirtualReaderVariable);
    return caminho.isEmpty() ? QString() : QFileInfo(caminho).absoluteFilePath();
}

}  // namespace

// Shared by the server's thread (the public calls, every decision) and the reader's thread
// (everything that touches the device). The members are grouped by the thread that owns
// them; `m` guards the index, the one thing both use.
struct FprintLayer::Worker {
    LogSink log;
    QObject receptor;  // on the server's thread: the reader's answers are delivered through it
    QTimer servico;

    // --- the reader's thread ---
    std::thread thread;
    GMainContext* ctx = nullptr;
    GMainLoop* loop = nullptr;
    FpDevice* leitor = nullptr;  // the device this thread works with (one reference)
    gulong sinalDedo = 0;
    bool aberto = false;
    GCancellable* cancelar = nullptr;  // of the capture under way
    bool emCurso = false;
    quint64 geracaoAcao = 0;                   // the window the capture under way was begun for
    std::optional<QElapsedTimer> dedoPousado;  // when the finger of this capture was laid
    bool dedoAntes = false;                    // ... and it was there when the capture began
    quint64 numeroAcao = 0;                    // counts the captures begun
    bool armando = false;  // the reader waits for a finger: is anything already there?
    bool armado = false;   // nothing was: a finger from now on is laid during the capture
    bool querCapturar = false;
    quint64 geracaoPedida = 0;
    bool fecharPedido = false;
    bool encerrando = false;
    std::atomic<int> limiteIdentificacaoMs{FprintLayer::kLimiteIdentificacaoMs};
    std::atomic<int> capturas{0};
    std::atomic<bool> recomecoPedido{false};

    // --- both (under m) ---
    mutable std::mutex m;
    std::condition_variable abriu;
    std::optional<bool> aberturaInicial;  // the answer of the first opening
    QString erroAberturaInicial;
    std::multimap<int, FpPrint*> indice;  // one reference each

    // --- the server's thread ---
    bool iniciado = false;
    FpContext* contexto = nullptr;
    std::vector<FpDevice*> candidatos;  // readers libfprint has shown (one reference each)
    FpDevice* dispositivo = nullptr;    // the reader in use, or the one to open again
    enum class Presenca { Ausente, Abrindo, Aberto, Fechando };
    Presenca presenca = Presenca::Ausente;
    bool inicialAplicada = false;
    QString nome;
    QString socket;  // the virtual reader's socket, when that is the reader
    std::optional<std::pair<dev_t, ino_t>> noSocket;
    double proximaProcura = 0;
    double proximaVigia = 0;
    double proximaTemperatura = 0;
    bool quente = false;
    bool pausado = false;
    QMap<int, double> janelas;  // terminal -> when its window was last renewed
    quint64 geracao = 0;        // of the windows open now (one number while any is open)
    bool emendada = false;      // these windows continue the previous ones (one wait)
    bool emendavel = false;     // the last windows ended plainly (no reading, no break)
    bool leituraTomada = false;
    quint64 falhouNaGeracao = 0;  // a failing reader is tried again in the next window, not at once
    double fimUltimaCaptura = kNunca;
    struct Leitura {
        QString fir;
        std::optional<int> usuario;
        quint64 geracao = 0;
    };
    std::optional<Leitura> pendente;
    quint64 dedoNaGeracao = 0;    // a finger of these windows is being read
    quint64 armadoNaGeracao = 0;  // the reader waits for a finger for these windows
    bool demandaEnviada = false;
    quint64 geracaoEnviada = 0;
    std::deque<std::pair<QString, std::optional<int>>> recentes;
    EpisodeLog falhas, desconexao, aquecimento;
    bool avisouConversao = false;
    bool avisouNivel = false;

    // What a capture came to, from the reader's thread to the server's.
    enum class Fim { Lida, Cancelada, NaoLida, Quente, Retirado, Falha, Atrasada };
    struct Resultado {
        Fim fim = Fim::Cancelada;
        quint64 geracao = 0;
        bool antes = false;
        qint64 msDesdeODedo = -1;
        QString texto;
        QString fir;
        std::optional<int> usuario;
    };

    // Any thread: `f` runs on the server's thread.
    template <typename F>
    void noServidor(F f) {
        if (QThread::currentThread() == receptor.thread())
            f();
        else
            QMetaObject::invokeMethod(&receptor, std::move(f), Qt::QueuedConnection);
    }

    void logar(const QString& t, QtMsgType nivel = QtInfoMsg) {
        noServidor([this, t, nivel] { log.write(nivel, t); });
    }

    // Runs `f` on the reader's thread.
    template <typename F>
    void noLeitor(F f) {
        if (!ctx) return;
        auto* caixa = new F(std::move(f));
        g_main_context_invoke_full(
            ctx, G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
                (*static_cast<F*>(p))();
                return G_SOURCE_REMOVE;
            },
            caixa, [](gpointer p) { delete static_cast<F*>(p); });
    }

    // ====================== the reader's thread ======================

    // A capture starts when one is wanted and the reader is open and idle.
    void iniciar() {
        if (!leitor || !aberto || encerrando || fecharPedido || emCurso || !querCapturar) return;
        GPtrArray* galeria = nullptr;
        {
            std::lock_guard trava(m);
            galeria = g_ptr_array_new_full(guint(indice.size()), g_object_unref);
            for (const auto& [usuario, print] : indice)
                g_ptr_array_add(galeria, g_object_ref(print));
        }
        emCurso = true;
        geracaoAcao = geracaoPedida;
        dedoPousado.reset();
        dedoAntes = false;
        armando = armado = false;
        ++numeroAcao;
        cancelar = g_cancellable_new();
        ++capturas;
        // With nobody to match, a finger is read and refused.
        if (galeria->len == 0)
            fp_device_capture(leitor, TRUE, cancelar, &Worker::aoCapturar, this);
        else
            fp_device_identify(leitor, galeria, cancelar, nullptr, nullptr, nullptr,
                               &Worker::aoIdentificar, this);
        g_ptr_array_unref(galeria);
    }

    // What the server's thread wants now. A capture with a finger on the reader is read to
    // its end whatever is wanted: the finger is gone from the reader either way.
    void ajustar(bool quer, quint64 g) {
        querCapturar = quer;
        geracaoPedida = g;
        if (!emCurso) {
            iniciar();
            return;
        }
        if (!dedoPousado && (!quer || geracaoAcao != g)) g_cancellable_cancel(cancelar);
    }

    // The index changed: the capture under way starts again with it (unless a finger is
    // being read already).
    void recomecar() {
        if (emCurso && !dedoPousado) g_cancellable_cancel(cancelar);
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
        if (!emCurso || dedoPousado || !leitor) return;
        const FpFingerStatusFlags estado = fp_device_get_finger_status(leitor);
        if (estado & FP_FINGER_STATUS_PRESENT) {
            dedoPousado.emplace();
            dedoPousado->start();
            // Before the reader was armed: the finger was there when the capture began.
            dedoAntes = !armado;
            noServidor([this, g = geracaoAcao] { aoDedo(g); });
            return;
        }
        if ((estado & FP_FINGER_STATUS_NEEDED) && !armando && !armado) {
            // The reader waits for a finger. What it had already been given before (the
            // virtual reader keeps an image written while it rested) it reads at once, in
            // the next turns of this thread's loop, ahead of anything of low priority: the
            // reader is armed once a low-priority turn comes with no finger read.
            armando = true;
            struct Vez {
                Worker* w;
                quint64 acao;
            };
            GSource* vez = g_idle_source_new();
            g_source_set_priority(vez, G_PRIORITY_LOW);
            g_source_set_callback(
                vez,
                [](gpointer p) -> gboolean {
                    const Vez* v = static_cast<Vez*>(p);
                    Worker* w = v->w;
                    if (w->emCurso && w->numeroAcao == v->acao && !w->dedoPousado) {
                        w->armado = true;
                        w->noServidor([w, g = w->geracaoAcao] { w->aoArmar(g); });
                    }
                    return G_SOURCE_REMOVE;
                },
                new Vez{this, numeroAcao}, [](gpointer p) { delete static_cast<Vez*>(p); });
            g_source_attach(vez, ctx);
            g_source_unref(vez);
        }
    }

    void concluir(const GError* e, FpPrint* lido, FpPrint* igual) {
        emCurso = false;
        Resultado r;
        r.geracao = geracaoAcao;
        r.antes = dedoAntes;
        r.msDesdeODedo = dedoPousado ? dedoPousado->elapsed() : -1;
        dedoPousado.reset();
        dedoAntes = false;
        armando = armado = false;
        g_clear_object(&cancelar);
        if (e && g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            r.fim = Fim::Cancelada;  // stopped on purpose: nothing was read
        } else if (e && e->domain == FP_DEVICE_RETRY) {
            r.fim = Fim::NaoLida;
            r.texto = textoErro(e);
        } else if (e && g_error_matches(e, FP_DEVICE_ERROR, FP_DEVICE_ERROR_TOO_HOT)) {
            r.fim = Fim::Quente;
            r.texto = textoErro(e);
        } else if (e && (g_error_matches(e, FP_DEVICE_ERROR, FP_DEVICE_ERROR_REMOVED) ||
                         (leitor && retirado(leitor)))) {
            r.fim = Fim::Retirado;
            r.texto = textoErro(e);
        } else if (e) {
            r.fim = Fim::Falha;
            r.texto = textoErro(e);
        } else if (r.msDesdeODedo > limiteIdentificacaoMs) {
            // The person has given up or gone by now: a release this late would open the
            // turnstile for whoever stands there.
            r.fim = Fim::Atrasada;
        } else {
            r.fim = Fim::Lida;
            r.fir = lido ? paraTexto(lido) : QString();
            if (igual)
                r.usuario = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(igual), kChaveUsuario));
        }
        if (encerrando || fecharPedido) {
            fecharAgora();
            return;
        }
        // The server's thread decides what comes next and says so (ajustar).
        querCapturar = false;
        noServidor([this, r] { aoResultado(r); });
    }

    void abrirDispositivo(FpDevice* d, bool inicial) {
        if (leitor != d) {
            if (leitor && sinalDedo) g_signal_handler_disconnect(leitor, sinalDedo);
            sinalDedo = 0;
            g_clear_object(&leitor);
            leitor = FP_DEVICE(g_object_ref(d));
            // Emitted on this thread, where the device works.
            sinalDedo = g_signal_connect(leitor, "notify::finger-status",
                                         G_CALLBACK(+[](FpDevice*, GParamSpec*, gpointer p) {
                                             static_cast<Worker*>(p)->aoMudarDedo();
                                         }),
                                         this);
        }
        struct Pedido {
            Worker* w;
            bool inicial;
        };
        fp_device_open(
            leitor, nullptr,
            [](GObject* origem, GAsyncResult* res, gpointer p) {
                const Pedido pedido = *static_cast<Pedido*>(p);
                delete static_cast<Pedido*>(p);
                Worker* w = pedido.w;
                GError* e = nullptr;
                const bool ok = fp_device_open_finish(FP_DEVICE(origem), res, &e);
                const QString erro = ok ? QString() : textoErro(e);
                g_clear_error(&e);
                w->aberto = ok;
                if (pedido.inicial) {
                    std::lock_guard trava(w->m);
                    w->aberturaInicial = ok;
                    w->erroAberturaInicial = erro;
                }
                w->abriu.notify_all();
                if (w->encerrando) {
                    w->fecharAgora();
                    return;
                }
                w->noServidor(
                    [w, ok, erro, inicial = pedido.inicial] { w->aoAbrir(ok, erro, inicial); });
            },
            new Pedido{this, inicial});
    }

    // The reader goes away (unplugged) or the layer ends: the capture under way is
    // stopped and the device closed.
    void fecharDispositivo() {
        fecharPedido = true;
        querCapturar = false;
        if (emCurso)
            g_cancellable_cancel(cancelar);  // concluir() closes
        else
            fecharAgora();
    }

    void fecharAgora() {
        if (!leitor || !aberto) {
            fechado();
            return;
        }
        fp_device_close(
            leitor, nullptr,
            [](GObject* origem, GAsyncResult* res, gpointer p) {
                fp_device_close_finish(FP_DEVICE(origem), res, nullptr);
                static_cast<Worker*>(p)->fechado();
            },
            this);
    }

    void fechado() {
        aberto = false;
        fecharPedido = false;
        if (encerrando) {
            g_main_loop_quit(loop);
            return;
        }
        noServidor([this] { aoFechar(); });
    }

    void encerrar() {
        encerrando = true;
        fecharDispositivo();
    }

    // ====================== the server's thread ======================

    bool janelaAberta() const { return !janelas.isEmpty(); }

    // Tells the reader's thread whether to capture, when that changed (or always, after a
    // capture ended: the reader waits to be told).
    void atualizarDemanda(bool sempre = false) {
        const bool quer = presenca == Presenca::Aberto && !quente && !pausado && janelaAberta() &&
                          !pendente && !leituraTomada && falhouNaGeracao != geracao;
        if (!sempre && quer == demandaEnviada && (!quer || geracao == geracaoEnviada)) return;
        demandaEnviada = quer;
        geracaoEnviada = geracao;
        noLeitor([this, quer, g = geracao] { ajustar(quer, g); });
    }

    // The end of the windows open now: the reader rests from here.
    void fimDasJanelas(bool plano) {
        janelas.clear();
        fimUltimaCaptura = agora();
        emendavel = plano && !leituraTomada && !pendente;
        pendente.reset();
        dedoNaGeracao = 0;
        leituraTomada = false;
    }

    // Something stops the wait (pause, heat, the reader gone): whatever comes of the
    // capture under way is nobody's, and the next windows begin a new wait.
    void interromper() {
        pendente.reset();
        dedoNaGeracao = 0;
        emendavel = false;
        fimUltimaCaptura = agora();
    }

    void aoDedo(quint64 g) {
        if (g == geracao && janelaAberta()) dedoNaGeracao = g;
        armadoNaGeracao = 0;
    }

    void aoArmar(quint64 g) {
        if (g == geracao && janelaAberta()) armadoNaGeracao = g;
    }

    void aoResultado(const Resultado& r) {
        if (r.geracao == dedoNaGeracao) dedoNaGeracao = 0;
        armadoNaGeracao = 0;
        switch (r.fim) {
            case Fim::Cancelada:
                break;
            case Fim::NaoLida:
                falhas.ended(QStringLiteral("Leitor biométrico voltou a ler"));
                log.warning(
                    QStringLiteral("Leitor biométrico: digital não lida (%1).").arg(r.texto));
                break;
            case Fim::Quente:
                aquecer();
                break;
            case Fim::Retirado:
                desconectar();
                break;
            case Fim::Falha:
                if (r.geracao == geracao) falhouNaGeracao = geracao;
                falhas.occurred(withDetail(QStringLiteral("Erro no leitor biométrico"), r.texto));
                break;
            case Fim::Atrasada:
                falhas.ended(QStringLiteral("Leitor biométrico voltou a ler"));
                log.info(
                    QStringLiteral("Leitor biométrico: identificação levou %1 ms (limite %2 ms); "
                                   "leitura descartada.")
                        .arg(r.msDesdeODedo)
                        .arg(limiteIdentificacaoMs.load()));
                break;
            case Fim::Lida:
                falhas.ended(QStringLiteral("Leitor biométrico voltou a ler"));
                if (!r.fir.isEmpty()) {
                    recentes.emplace_back(r.fir, r.usuario);
                    if (recentes.size() > kLeiturasLembradas) recentes.pop_front();
                }
                if (pausado || presenca != Presenca::Aberto) break;
                if (!janelaAberta() || r.geracao != geracao) {
                    log.info(
                        QStringLiteral("Leitor biométrico: a leitura chegou depois que o "
                                       "terminal deixou de esperar pela digital; descartada."));
                } else if (r.antes && !emendada) {
                    log.info(
                        QStringLiteral("Leitor biométrico: a digital já estava no leitor "
                                       "antes de o terminal esperar por ela; leitura "
                                       "descartada."));
                } else {
                    pendente = Leitura{r.fir, r.usuario, r.geracao};
                }
                break;
        }
        atualizarDemanda(true);
    }

    void aquecer() {
        if (!quente) {
            quente = true;
            interromper();
        }
        aquecimento.occurred(QStringLiteral("Leitor biométrico quente (modelo de temperatura do "
                                            "libfprint): em repouso até esfriar."),
                             QtWarningMsg);
        proximaTemperatura = agora() + kTemperaturaSegundos;
        atualizarDemanda();
    }

    void aoTemperatura(FpTemperature t) {
        if (t == FP_TEMPERATURE_HOT) {
            if (!quente) aquecer();
            return;
        }
        if (!quente) return;
        quente = false;
        aquecimento.ended(QStringLiteral("Leitor biométrico esfriou; as capturas voltam"));
        atualizarDemanda();
    }

    void usarDispositivo(FpDevice* d) {
        if (dispositivo == d) return;
        if (dispositivo) {
            g_signal_handlers_disconnect_by_data(dispositivo, this);
            g_object_unref(dispositivo);
        }
        dispositivo = FP_DEVICE(g_object_ref(d));
        nome = QString::fromUtf8(fp_device_get_name(d));
        socket = socketVirtual(d);
        // Either may come on any thread: libfprint's own, the reader's.
        g_signal_connect(d, "removed", G_CALLBACK(+[](FpDevice* dev, gpointer p) {
                             auto* w = static_cast<Worker*>(p);
                             w->noServidor([w, dev] {
                                 if (dev == w->dispositivo) w->desconectar();
                             });
                         }),
                         this);
        g_signal_connect(d, "notify::temperature",
                         G_CALLBACK(+[](FpDevice* dev, GParamSpec*, gpointer p) {
                             auto* w = static_cast<Worker*>(p);
                             const FpTemperature t = fp_device_get_temperature(dev);
                             w->noServidor([w, dev, t] {
                                 if (dev == w->dispositivo) w->aoTemperatura(t);
                             });
                         }),
                         this);
    }

    void lembrarSocket() {
        noSocket.reset();
        struct stat st {};
        if (!socket.isEmpty() && ::stat(QFile::encodeName(socket).constData(), &st) == 0)
            noSocket = std::make_pair(st.st_dev, st.st_ino);
    }

    void aoAbrir(bool ok, const QString& erro, bool inicial) {
        if (inicial && inicialAplicada) return;  // start() has taken this answer already
        if (presenca != Presenca::Abrindo) return;
        if (!ok) {
            presenca = Presenca::Ausente;
            if (desconexao.open())
                desconexao.occurred(desconexao.text(), QtWarningMsg);  // one more try
            else
                desconexao.occurred(withDetail(
                    QStringLiteral("Erro ao abrir comunicação com o leitor biométrico"), erro));
            return;
        }
        presenca = Presenca::Aberto;
        lembrarSocket();
        proximaVigia = agora() + kVigiaSegundos;
        interromper();
        fimUltimaCaptura = kNunca;
        if (desconexao.open())
            desconexao.ended(QStringLiteral("Tatu USB conectado de novo: ") + nome);
        else
            log.info(QStringLiteral("Tatu USB conectado ") + nome);
        atualizarDemanda(true);
    }

    void aoFechar() {
        if (presenca == Presenca::Fechando) presenca = Presenca::Ausente;
    }

    // The reader went away: it is closed, and looked for again from now on.
    void desconectar() {
        if (presenca == Presenca::Ausente || presenca == Presenca::Fechando) return;
        presenca = Presenca::Fechando;
        janelas.clear();
        interromper();
        desconexao.occurred(QStringLiteral("Tatu USB desconectado."), QtWarningMsg);
        proximaProcura = agora() + kProcuraSegundos;
        demandaEnviada = false;
        noLeitor([this] { fecharDispositivo(); });
    }

    // The reader to try next: the one in use while libfprint has it, else another shown.
    FpDevice* escolher() {
        if (dispositivo && !retirado(dispositivo)) return dispositivo;
        for (FpDevice* d : candidatos)
            if (!retirado(d)) return d;
        return nullptr;
    }

    void procurar() {
        proximaProcura = agora() + kProcuraSegundos;
        FpDevice* d = escolher();
        if (!d) {
            if (desconexao.open()) desconexao.occurred(desconexao.text(), QtWarningMsg);
            return;
        }
        usarDispositivo(d);
        presenca = Presenca::Abrindo;
        FpDevice* ref = FP_DEVICE(g_object_ref(d));
        noLeitor([this, ref] {
            abrirDispositivo(ref, false);
            g_object_unref(ref);
        });
    }

    void vigiarSocket() {
        proximaVigia = agora() + kVigiaSegundos;
        if (socket.isEmpty()) return;
        struct stat st {};
        const bool existe =
            ::stat(QFile::encodeName(socket).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
        if (!existe || (noSocket && std::make_pair(st.st_dev, st.st_ino) != *noSocket))
            desconectar();
    }

    void servir() {
        const double t = agora();
        // Windows their terminals stopped renewing.
        if (janelaAberta()) {
            for (auto i = janelas.begin(); i != janelas.end();)
                if (t - i.value() > kJanelaSemRenovarSegundos)
                    i = janelas.erase(i);
                else
                    ++i;
            if (!janelaAberta()) {
                fimDasJanelas(false);
                atualizarDemanda();
            }
        }
        if (presenca == Presenca::Aberto && t >= proximaVigia) vigiarSocket();
        if (presenca == Presenca::Ausente && iniciado && t >= proximaProcura) procurar();
        if (presenca == Presenca::Aberto && quente && t >= proximaTemperatura) {
            proximaTemperatura = t + kTemperaturaSegundos;
            noLeitor([this] {
                if (!leitor) return;
                const FpTemperature temp = fp_device_get_temperature(leitor);
                FpDevice* d = leitor;
                noServidor([this, d, temp] {
                    if (d == dispositivo) aoTemperatura(temp);
                });
            });
        }
    }

    // Any thread. Changes that come in a burst (the index loaded at start, one print
    // after another) restart the capture once, not once each.
    void pedirRecomeco() {
        if (!thread.joinable() || recomecoPedido.exchange(true)) return;
        noLeitor([this] {
            recomecoPedido = false;
            recomecar();
        });
    }
};

FprintLayer::FprintLayer(LogSink log) : w_(std::make_shared<Worker>()) {
    Worker& w = *w_;
    w.log = std::move(log);
    w.falhas.setLog(w.log);
    w.desconexao.setLog(w.log);
    w.aquecimento.setLog(w.log);
    w.servico.setInterval(kServicoMs);
    QObject::connect(&w.servico, &QTimer::timeout, &w.receptor, [&w] { w.servir(); });
}

FprintLayer::~FprintLayer() {
    Worker& w = *w_;
    w.servico.stop();
    if (w.thread.joinable()) {
        w.noLeitor([&w] { w.encerrar(); });
        w.thread.join();
    }
    if (w.leitor) {
        if (w.sinalDedo) g_signal_handler_disconnect(w.leitor, w.sinalDedo);
        g_clear_object(&w.leitor);
    }
    if (w.dispositivo) {
        g_signal_handlers_disconnect_by_data(w.dispositivo, &w);
        g_clear_object(&w.dispositivo);
    }
    for (FpDevice* d : w.candidatos) g_object_unref(d);
    if (w.contexto) {
        g_signal_handlers_disconnect_by_data(w.contexto, &w);
        g_object_unref(w.contexto);
    }
    if (w.loop) g_main_loop_unref(w.loop);
    if (w.ctx) g_main_context_unref(w.ctx);
    for (auto& [usuario, print] : w.indice) g_object_unref(print);
}

bool FprintLayer::start(int timeoutMs) {
    Worker& w = *w_;
    if (w.iniciado) return firstReaderName().has_value();
    w.iniciado = true;
    w.log.info(QStringLiteral("Inicializando objetos biométricos..."));
    // Readers are looked for here, once: libfprint waits for them on this thread's
    // context. The context stays, so that a USB reader plugged in later is shown to us
    // (its events come through this thread's loop). Everything that waits on a reader
    // runs on the reader's own thread.
    w.contexto = fp_context_new();
    g_signal_connect(w.contexto, "device-added",
                     G_CALLBACK(+[](FpContext*, FpDevice* d, gpointer p) {
                         auto* w = static_cast<Worker*>(p);
                         w->candidatos.push_back(FP_DEVICE(g_object_ref(d)));
                     }),
                     &w);
    GPtrArray* leitores = fp_context_get_devices(w.contexto);
    // Devices found by the enumeration itself were not announced as added.
    for (guint i = 0; leitores && i < leitores->len; ++i) {
        auto* d = FP_DEVICE(g_ptr_array_index(leitores, i));
        if (std::find(w.candidatos.begin(), w.candidatos.end(), d) == w.candidatos.end())
            w.candidatos.push_back(FP_DEVICE(g_object_ref(d)));
    }
    w.ctx = g_main_context_new();
    w.loop = g_main_loop_new(w.ctx, FALSE);
    w.thread = std::thread([&w] {
        g_main_context_push_thread_default(w.ctx);
        g_main_loop_run(w.loop);
        g_main_context_pop_thread_default(w.ctx);
    });
    w.servico.start();
    w.proximaProcura = agora() + kProcuraSegundos;
    if (w.candidatos.empty()) {
        w.log.warning(QStringLiteral("Nenhum Tatu USB conectado."));
        return false;
    }
    w.usarDispositivo(w.candidatos.front());
    w.log.info(QStringLiteral("Tatu USB conectado ") + w.nome);
    w.presenca = Worker::Presenca::Abrindo;
    FpDevice* ref = FP_DEVICE(g_object_ref(w.dispositivo));
    w.noLeitor([&w, ref] {
        w.abrirDispositivo(ref, true);
        g_object_unref(ref);
    });
    bool aberto = false;
    QString erro = QStringLiteral("o leitor não respondeu");
    {
        std::unique_lock trava(w.m);
        w.abriu.wait_for(trava, std::chrono::milliseconds(timeoutMs),
                         [&w] { return w.aberturaInicial.has_value(); });
        aberto = w.aberturaInicial.value_or(false);
        if (w.aberturaInicial) {
            erro = w.erroAberturaInicial;
            w.inicialAplicada = true;
        }
    }
    if (aberto) {
        w.presenca = Worker::Presenca::Aberto;
        w.lembrarSocket();
        w.proximaVigia = agora() + kVigiaSegundos;
        w.log.info(QStringLiteral("Leitor biométrico inicializado com sucesso!"));
    } else {
        // Tried again by service() until it opens; the failure is said once.
        if (w.inicialAplicada) w.presenca = Worker::Presenca::Ausente;
        w.desconexao.occurred(
            withDetail(QStringLiteral("Erro ao abrir comunicação com o leitor biométrico"), erro));
    }
    return aberto;
}

std::optional<QString> FprintLayer::firstReaderName() {
    if (w_->presenca != Worker::Presenca::Aberto || w_->nome.isEmpty()) return std::nullopt;
    return w_->nome;
}

bool FprintLayer::canCapture() {
    const Worker& w = *w_;
    if (w.presenca != Worker::Presenca::Aberto || w.quente || w.pausado) return false;
    return w.janelaAberta() || agora() - w.fimUltimaCaptura >= kDescansoSegundos;
}

void FprintLayer::openWindow(int terminal) {
    Worker& w = *w_;
    if (!w.janelaAberta()) {
        ++w.geracao;
        w.emendada =
            w.emendavel && agora() - w.fimUltimaCaptura <= kDescansoSegundos + kFolgaEmendaSegundos;
        w.pendente.reset();
        w.dedoNaGeracao = 0;
        w.leituraTomada = false;
    }
    w.janelas[terminal] = agora();
    w.atualizarDemanda();
}

void FprintLayer::closeWindow(int terminal) {
    Worker& w = *w_;
    if (!w.janelas.remove(terminal) || w.janelaAberta()) return;
    w.fimDasJanelas(true);
    w.atualizarDemanda();
}

bool FprintLayer::fingerOnReader(int terminal) {
    const Worker& w = *w_;
    return w.janelas.contains(terminal) && w.dedoNaGeracao != 0 && w.dedoNaGeracao == w.geracao;
}

bool FprintLayer::readyForFinger(int terminal) const {
    const Worker& w = *w_;
    return w.janelas.contains(terminal) && w.armadoNaGeracao != 0 &&
           w.armadoNaGeracao == w.geracao && !w.pendente;
}

bool FprintLayer::fingerPresent(int terminal) {
    const Worker& w = *w_;
    return w.janelas.contains(terminal) && w.pendente && w.pendente->geracao == w.geracao;
}

QString FprintLayer::capture(int terminal) {
    Worker& w = *w_;
    if (!fingerPresent(terminal)) return {};
    const QString fir = w.pendente->fir;
    w.pendente.reset();
    w.leituraTomada = true;
    w.atualizarDemanda();
    return fir;
}

void FprintLayer::service() {
    w_->servir();
}

int FprintLayer::capturesStarted() const {
    return w_->capturas.load();
}

bool FprintLayer::coolingDown() const {
    return w_->quente;
}

int FprintLayer::failureCount() const {
    return w_->falhas.count();
}

void FprintLayer::setIdentificationLimitMs(int ms) {
    w_->limiteIdentificacaoMs = ms;
}

void FprintLayer::setPaused(bool paused) {
    Worker& w = *w_;
    if (w.pausado == paused) return;
    w.pausado = paused;
    // A finger laid during the pause must not come out as a release once it ends.
    w.interromper();
    w.atualizarDemanda();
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
    if (w.dispositivo && !fp_print_compatible(p, w.dispositivo)) {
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
        w.log.info(QStringLiteral("Leitor biométrico: nível de segurança %1 pedido; o libfprint "
                                  "compara com o limiar do próprio leitor.")
                       .arg(securityLevel));
    }
    if (firText.isEmpty()) return std::nullopt;
    for (auto i = w.recentes.rbegin(); i != w.recentes.rend(); ++i) {
        if (i->first != firText) continue;
        // Matched when it was read; still so only while the user is in the index.
        std::lock_guard trava(w.m);
        if (i->second && w.indice.count(*i->second) > 0) return i->second;
        return std::nullopt;
    }
    return std::nullopt;
}

QString FprintLayer::firFromTemplates(const QByteArray&, const QByteArray&, MinutiaeForm) {
    if (!w_->avisouConversao) {
        w_->avisouConversao = true;
        w_->log.info(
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

namespace {
void enrolProgress(FpDevice* device, gint completed, FpPrint*, gpointer data, GError* e) {
    // The last stage wants nothing more: a press laid after it would reach a reader that
    // no longer captures.
    if (!e && completed >= fp_device_get_nr_enroll_stages(device)) return;
    (*static_cast<const std::function<void()>*>(data))();
}
}  // namespace

QString enrolOnFirstReader(QString* error, const std::function<void()>& wantsAnotherPress) {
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
            if (FpPrint* p = fp_device_enroll_sync(
                    d, modelo, nullptr, wantsAnotherPress ? enrolProgress : nullptr,
                    const_cast<std::function<void()>*>(&wantsAnotherPress), &e)) {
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
