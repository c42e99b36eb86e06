// Identification time of the PC fingerprint reader with a large index: libfprint's
// virtual reader, a made-up finger laid on it, and the time until the reading (capture,
// minutiae, comparison with every print of the index) is there for the server. Also the
// longest time the event loop was held meanwhile, since libfprint answers on it.
//   zelvar-pc-identify-bench [PRINTS] [PEOPLE] [ROUNDS]   (10000 50 5)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <limits>
#include <thread>
#include <vector>

#include "bio/fprint_layer.h"
#include "bio/synthetic_finger.h"
#include "bio/virtual_reader.h"

using namespace zelvar;

namespace {

QString enrol(const QString& socket, int pessoa) {
    qputenv(kVirtualReaderVariable, socket.toLocal8Bit());
    std::atomic<bool> pronto{false};
    std::thread toques([&] {
        for (int toque = 1; toque <= 20 && !pronto; ++toque)
            layOnVirtualReader(socket, syntheticFinger(pessoa, toque), 1000);
    });
    const QString fir = enrolOnFirstReader();
    pronto = true;
    toques.join();
    return fir;
}

struct Medida {
    double ms;
    double maiorParadaMs;
    bool achou;
};

// One finger laid; the time until the layer has its reading, and who it was.
Medida medir(FprintLayer& leitor, const QString& socket, int pessoa, int toque) {
    // The window of terminal 1 opens, and the finger is laid once the reader captures.
    leitor.openWindow(1);
    while (!leitor.readyForFinger(1)) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    auto feito = std::async(std::launch::async, [&] {
        return layOnVirtualReader(socket, syntheticFinger(pessoa, toque), 5000);
    });
    QElapsedTimer t, passo;
    t.start();
    passo.start();
    double maior = 0;
    QTimer batida;  // how late the loop gets round to a 1 ms timer
    QObject::connect(&batida, &QTimer::timeout, [&] {
        maior = std::max(maior, passo.nsecsElapsed() / 1e6);
        passo.restart();
    });
    batida.start(1);
    while (!leitor.fingerPresent(1)) {
        leitor.openWindow(1);  // the terminal renews its window while it waits
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double ms = t.nsecsElapsed() / 1e6;
    batida.stop();
    feito.get();
    const QString fir = leitor.capture(1);
    leitor.closeWindow(1);
    return {ms, maior, leitor.identify(fir, 5).has_value()};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int impressoes = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int pessoas = argc > 2 ? std::atoi(argv[2]) : 50;
    const int rodadas = argc > 3 ? std::atoi(argv[3]) : 5;
    QTemporaryDir pasta;
    const QString cadastro = QDir(pasta.path()).filePath(QStringLiteral("cadastro"));
    const QString socket = QDir(pasta.path()).filePath(QStringLiteral("leitor"));

    // Distinct people enrolled once; the index repeats them up to the size asked for.
    QElapsedTimer t;
    t.start();
    std::vector<QString> firs;
    for (int p = 1; p <= pessoas; ++p) firs.push_back(enrol(cadastro, p));
    std::printf("enrolled %d people in %.1f s\n", pessoas, t.elapsed() / 1000.0);

    qputenv(kVirtualReaderVariable, socket.toLocal8Bit());
    FprintLayer leitor;
    if (!leitor.start()) return 1;
    // Measured to the end, however long: the server drops readings past its limit.
    leitor.setIdentificationLimitMs(std::numeric_limits<int>::max());
    t.restart();
    for (int i = 0; i < impressoes; ++i) leitor.addToIndex(firs[size_t(i) % firs.size()], i + 1);
    std::printf("index of %d prints loaded in %.1f s\n", leitor.indexSize(), t.elapsed() / 1000.0);

    // A stranger makes every print be compared; a known finger may be found sooner.
    for (const auto& [nome, pessoa] : {std::pair{"stranger", 9000}, std::pair{"enrolled", 1}}) {
        std::vector<double> tempos, paradas;
        int achados = 0;
        for (int r = 0; r < rodadas; ++r) {
            const Medida m = medir(leitor, socket, pessoa, 30 + r);
            tempos.push_back(m.ms);
            paradas.push_back(m.maiorParadaMs);
            achados += m.achou;
        }
        std::sort(tempos.begin(), tempos.end());
        std::printf(
            "%-8s finger, %d prints: median %.0f ms, max %.0f ms; longest loop stall "
            "%.0f ms; identified %d/%d\n",
            nome, leitor.indexSize(), tempos[tempos.size() / 2], tempos.back(),
            *std::max_element(paradas.begin(), paradas.end()), achados, rodadas);
    }
    return 0;
}
