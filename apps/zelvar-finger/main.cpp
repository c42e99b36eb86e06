// zelvar-finger: made-up fingers for libfprint's virtual reader, for tests and the demo.
//   zelvar-finger lay PERSON [PRESS] [SOCKET]  lays the person's finger on the virtual
//                                              reader (SOCKET: $FP_VIRTUAL_IMAGE)
//   zelvar-finger enrol PERSON                 enrols the person's finger on a private
//                                              virtual reader; prints the FIR text
//   zelvar-finger image PERSON [PRESS] FILE    writes the finger as a PGM image

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <semaphore>
#include <thread>

#include "bio/fprint_layer.h"
#include "bio/synthetic_finger.h"
#include "bio/virtual_reader.h"
#include "common/command_line.h"

namespace {

const char* const kUsage =
    "usage: zelvar-finger lay PERSON [PRESS] [SOCKET]   lay the person's finger on the\n"
    "                                                   virtual reader ($FP_VIRTUAL_IMAGE)\n"
    "       zelvar-finger enrol PERSON                  enrol it on a private reader and\n"
    "                                                   print the FIR text (command 8)\n"
    "       zelvar-finger image PERSON [PRESS] FILE.pgm write it as an image\n"
    "       zelvar-finger --help | --version\n";

// A command line that cannot be used: the usage on the standard error.
int usage() {
    std::fputs(kUsage, stderr);
    return zelvar::kExitWrongUse;
}

int numero(const QString& texto, bool& ok) {
    const int n = texto.toInt(&ok);
    ok = ok && n > 0;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelvar-finger"));
    const QStringList a = app.arguments().mid(1);
    if (a.size() == 1 && (a[0] == QLatin1String("--help") || a[0] == QLatin1String("-h"))) {
        std::fputs(kUsage, stdout);
        return zelvar::kExitDone;
    }
    if (a.size() == 1 && (a[0] == QLatin1String("--version") || a[0] == QLatin1String("-v"))) {
        std::printf("zelvar-finger %s\n", qPrintable(zelvar::productVersion()));
        return zelvar::kExitDone;
    }
    if (a.size() < 2) return usage();
    bool ok = false;
    const int pessoa = numero(a.at(1), ok);
    if (!ok) return usage();
    const QString comando = a.at(0);

    if (comando == QLatin1String("lay")) {
        bool temToque = false;
        const int toque = a.size() > 2 ? a.at(2).toInt(&temToque) : 1;
        QString socket = qEnvironmentVariable(zelvar::kVirtualReaderVariable);
        if (a.size() > 3) socket = a.at(3);
        if (a.size() > 2 && !temToque) socket = a.at(2);  // lay PERSON SOCKET
        if (socket.isEmpty()) return usage();
        QString erro;
        if (!zelvar::layOnVirtualReader(
                socket, zelvar::syntheticFinger(pessoa, temToque ? toque : 1), 3000, &erro)) {
            std::fprintf(stderr, "zelvar-finger: %s\n", qPrintable(erro));
            return zelvar::kExitFailed;
        }
        return zelvar::kExitDone;
    }
    if (comando == QLatin1String("image") && a.size() >= 3) {
        const int toque = a.size() > 3 ? a.at(2).toInt() : 0;
        QFile f(a.last());
        if (!f.open(QIODevice::WriteOnly) ||
            f.write(zelvar::toPgm(zelvar::syntheticFinger(pessoa, toque))) < 0) {
            std::fprintf(stderr, "zelvar-finger: %s\n", qPrintable(f.errorString()));
            return 1;
        }
        return 0;
    }
    if (comando == QLatin1String("enrol")) {
        // A reader of its own: its socket in a private folder, fed the person's presses one
        // at a time, each only once the enrolment asks for it.
        QTemporaryDir pasta;
        const QString socket = QDir(pasta.path()).filePath(QStringLiteral("leitor"));
        qputenv(zelvar::kVirtualReaderVariable, socket.toLocal8Bit());
        std::atomic<bool> pronto{false};
        std::counting_semaphore<20> pedidos(1);
        std::thread toques([&] {
            for (int toque = 1; toque <= 20; ++toque) {
                if (!pedidos.try_acquire_for(std::chrono::seconds(5)) || pronto) break;
                zelvar::layOnVirtualReader(socket, zelvar::syntheticFinger(pessoa, toque), 1000);
            }
        });
        QString erro;
        const QString fir = zelvar::enrolOnFirstReader(&erro, [&] { pedidos.release(); });
        pronto = true;
        pedidos.release();
        toques.join();
        if (fir.isEmpty()) {
            std::fprintf(stderr, "zelvar-finger: %s\n", qPrintable(erro));
            return 1;
        }
        std::printf("%s\n", qPrintable(fir));
        return 0;
    }
    return usage();
}
