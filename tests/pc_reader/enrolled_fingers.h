/*
 * Enrols a made-up finger through libfprint's virtual reader and hands the tests the resulting
 * text, cached so that later calls for the same person skip the reader.
 */
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QMap>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "bio/fprint_layer.h"
#include "bio/synthetic_finger.h"
#include "bio/virtual_reader.h"

namespace zelvar::test {

// The person's finger enrolled on a virtual reader of its own (once per person).
inline QString fir(int pessoa) {
    static QMap<int, QString> prontos;
    if (prontos.contains(pessoa)) return prontos[pessoa];
    QTemporaryDir pasta;
    const QString socket = QDir(pasta.path()).filePath(QStringLiteral("cadastro"));
    // Enrolment needs this variable to point at its own socket, so the caller's value is kept here
    // and put back once the touches end.
    const QByteArray anterior = qgetenv(kVirtualReaderVariable);
    qputenv(kVirtualReaderVariable, socket.toLocal8Bit());
    std::atomic<bool> pronto{false};
    std::thread toques([&] {
        for (int toque = 1; toque <= 20 && !pronto; ++toque)
            layOnVirtualReader(socket, syntheticFinger(pessoa, toque), 1000);
    });
    QString erro;
    const QString texto = enrolOnFirstReader(&erro);
    // Ends the touch loop early; without it the join would wait until all 20 touches were tried.
    pronto = true;
    toques.join();
    qputenv(kVirtualReaderVariable, anterior);
    EXPECT_FALSE(texto.isEmpty()) << erro.toStdString();
    return prontos[pessoa] = texto;
}

}  // namespace zelvar::test
