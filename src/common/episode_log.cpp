#include "common/episode_log.h"

#include "common/clock.h"

namespace zelvar {

QString EpisodeLog::contagem(int vezes, double segundos) {
    const qint64 s = qMax<qint64>(0, qRound64(segundos));
    const QString tempo = s < 60 ? QStringLiteral("%1 s").arg(s)
                                 : (s % 60 == 0 ? QStringLiteral("%1 min").arg(s / 60)
                                                : QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60));
    return (vezes == 1 ? QStringLiteral("1 vez") : QStringLiteral("%1 vezes").arg(vezes)) +
           QStringLiteral(" em ") + tempo;
}

double EpisodeLog::seconds() const {
    return open() ? double(clock().tickMs() - desdeMs_) / 1000.0 : 0.0;
}

void EpisodeLog::occurred(const QString& texto, QtMsgType nivel) {
    const qint64 agora = clock().tickMs();
    if (open() && texto != texto_)
        ended(QStringLiteral("Fim da falha anterior do leitor biométrico"));
    if (!open()) {
        texto_ = texto;
        nivel_ = nivel;
        vezes_ = 1;
        desdeMs_ = lembradoMs_ = agora;
        log_.write(nivel, texto);
        return;
    }
    ++vezes_;
    if (double(agora - lembradoMs_) / 1000.0 >= kLembreteSegundos) {
        lembradoMs_ = agora;
        log_.write(nivel_, QStringLiteral("%1 (ainda: %2)").arg(texto_, contagem(vezes_, seconds())));
    }
}

void EpisodeLog::ended(const QString& fim) {
    if (!open()) return;
    QString falha = texto_;
    if (falha.endsWith(u'.')) falha.chop(1);
    log_.write(QtInfoMsg,
               QStringLiteral("%1 (%2: %3).").arg(fim, falha, contagem(vezes_, seconds())));
    texto_.clear();
    vezes_ = 0;
}

}  // namespace zelvar
