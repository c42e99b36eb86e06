#pragma once

#include <QByteArray>
#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

#include "model/bilhete.h"

namespace zelvar {

class TVexa;

// Direction and outcome of a stored ticket, by its kind: 10/110 entry released, 11/111 exit
// released, 12/112 entry blocked, 13/113 exit blocked; any other kind gives the character 0
// for both.
struct TTipoBilheteColeta {
    QChar Sentido;
    QChar Estado;
};
TTipoBilheteColeta RetornaSentidoBilheteColeta(quint8 TipoBilhe);

// One stored ticket made ready for the monthly file and the history, without the database.
struct BilheteColetaPreparado {
    quint8 tipo = 0;
    QString cracha;  // 16 characters
    QString data;    // dd/mm/yyyy when the date is valid, else as the terminal gave it
    QString hora;    // hh:nn:ss
    QChar sentido;   // after the reader correction of an access-line 2 terminal
    QChar estado;
    bool dataValida = false;
    // The passage time; empty when date and time do not make one.
    std::optional<QDateTime> horaBatida;

    // A released passage with a valid date goes on to the history.
    bool vaiParaHistorico() const { return estado == QLatin1Char('L') && dataValida; }
};

// Kind, badge, date, time and first direction of the terminal's collected ticket
// (BilheteColetado). A two-digit year is taken as 20yy; a year byte above 99 is no date.
BilheteColetaPreparado PrepararBilheteColeta(const TVexa& vexa);

// The ticket's line of the monthly file, WIN1252, CR LF ended:
// kind;badge;terminal;date;time;direction;state;
QByteArray LinhaArquivoAcessos(const BilheteColetaPreparado& b, int numeroTerminal);
// "yyyymm" of `hoje` followed by "Acessos.txt".
QString NomeArquivoAcessos(const QDate& hoje);

// Direction corrections of the history, in the order they apply:
// a terminal that releases inverted in relay mode 1 swaps entry and exit;
QChar CorrigirSentidoLiberacaoInvertida(QChar sentido, const TVexa& vexa);
// a fixed operating direction ("E"/"S") of a terminal that is not deductive wins;
QChar AplicarSentidoOperacao(QChar sentido, const QString& sentidoOperacao,
                             const QString& acessoDedutivo);
// with deductive offline direction, the opposite of the person's last released passage
// (entry when there is none).
QChar SentidoDedutivo(const std::optional<QString>& ultimoSentidoLiberado);

}  // namespace zelvar
