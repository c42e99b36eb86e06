#pragma once

// Online access on the real stack: the demo site in a real embedded database, the real
// server (driver, link, data module) and the real simulated terminals over loopback.
// The driver runs on its own timers, as the server does, on a manual clock that moves
// only when the test moves it; nothing sleeps.

#include <QSqlError>
#include <QSqlQuery>

#include <QFile>

#include "../machine_config/config_stack.h"
#include "common/text_helpers.h"
#include "protocol/constantes.h"
#include "protocol/estados.h"
#include "support/paths.h"

namespace zelvar::test {

// One HISTORICO row written by a terminal's online passage.
struct LinhaHistorico {
    QString cracha, sentido, estado, msgErro, liberadoMestre;
    int terminal = 0;
    bool operator==(const LinhaHistorico&) const = default;
};

inline void PrintTo(const LinhaHistorico& l, std::ostream* os) {
    *os << '{' << l.cracha.toStdString() << ' ' << l.sentido.toStdString() << ' '
        << l.estado.toStdString() << " \"" << l.msgErro.toStdString() << "\" mestre "
        << l.liberadoMestre.toStdString() << " terminal " << l.terminal << '}';
}

// A display as the terminal showed it after a message command.
using Tela = QPair<QString, QString>;

// Commands that make something visible on the terminal (display, LEDs, beeps, relays,
// releases); pings, clock and input forms are left out of the sequences the tests check.
inline bool visivel(quint8 comando) {
    switch (comando) {
        case CMD::CMD_ACIONAR_RELE1:
        case CMD::CMD_ACIONAR_RELE2:
        case CMD::CMD_MANTER_RELE1_ACIONADO:
        case CMD::CMD_MANTER_RELE2_ACIONADO:
        case CMD::CMD_DESATIVAR_RELE1:
        case CMD::CMD_DESATIVAR_RELE2:
        case CMD::CMD_ACIONAR_BIP_CURTO:
        case CMD::CMD_ACIONAR_BIP_LONGO:
        case CMD::CMD_ACIONAR_LED_VERDE:
        case CMD::CMD_ACIONAR_LED_VERMELHO:
        case CMD::CMD_DESLIGAR_LED_VERMELHO:
        case CMD::CMD_LIBERA_CATRACA_SENTIDO1:
        case CMD::CMD_LIBERA_CATRACA_SENTIDO2:
        case CMD::CMD_ENVIAR_PACOTE_CATRACA_DOIS_SENTIDOS:
        case CMD::CMD_MENSAGEM_PADRAO:
            return true;
        default:
            return false;
    }
}

inline Tela tela(const char* linha1, const char* linha2) {
    return {Centraliza16(QString::fromUtf8(linha1)), Centraliza16(QString::fromUtf8(linha2))};
}

// A database slow to take a passage, made deterministic: a transaction of the test's own
// takes the history row number the server will use next, so the server's next commit of a
// passage waits for it (a duplicate key under a lock) until `release`. Let go whatever
// happens, so the server can always end by writing it.
class HeldHistoryRow {
  public:
    explicit HeldHistoryRow(QSqlDatabase db) : db_(std::move(db)) {}
    ~HeldHistoryRow() {
        if (held_) db_.rollback();
    }
    HeldHistoryRow(const HeldHistoryRow&) = delete;
    HeldHistoryRow& operator=(const HeldHistoryRow&) = delete;
    // Empty when held; else why not.
    QString hold() {
        if (!db_.transaction()) return db_.lastError().text();
        held_ = true;
        QSqlQuery q(db_);
        if (!q.exec(QStringLiteral(
                "INSERT INTO HISTORICO (ACESSO, DATAHORA, CRACHA, ESTADO, ORIGEM) VALUES "
                "(GEN_ID(GEN_HISTORICO, 0) + 1, CURRENT_TIMESTAMP, '0000000000009998', 'B', "
                "'X')")))
            return q.lastError().text();
        return {};
    }
    bool release() {
        held_ = false;
        return db_.rollback();
    }

  private:
    QSqlDatabase db_;
    bool held_ = false;
};

class AccessStack : public ConfigStack {
  protected:
    // Milliseconds without reaching a condition after which the events count as settled
    // (generous: sanitizer builds are slow).
    static constexpr int kOcioso = 500;

    void SetUp() override {
        ConfigStack::SetUp();
        autoRun = true;
    }

    // Loopback delivery and the driver's own timers, the manual clock standing still.
    bool eventsUntil(const std::function<bool()>& done, int boundMs = 5000) {
        return waitFor(
            [&] {
                for (auto& t : sims) t->tick();
                return done();
            },
            boundMs);
    }
    // Moves the clock and lets the driver look at its deadlines again.
    void advance(double segundos) {
        manual.advanceSeconds(segundos);
        driver->reschedule();
    }
    // Until `done`: events first; whenever they stop short of it for a while, the clock
    // moves half a second (a step that waits for its time, such as the red LED's second),
    // at most `segundos` in all (less than a release time, which would end a release).
    bool ate(const std::function<bool()>& done, double segundos = 3) {
        for (double movido = 0;; movido += 0.5) {
            if (eventsUntil(done, kOcioso)) return true;
            if (movido >= segundos) return false;
            advance(0.5);
        }
    }

    // Idle and online: polling, or a barrier gate watching its sensors.
    bool ocioso(int n) {
        return emEstado(n, ESTADO_POLLING) || emEstado(n, ESTADO_MONITORAR_EVENTO_SENSOR);
    }

    // Until each of the terminals is idle and online (configured after its connection).
    bool todosOciosos(const QList<int>& numeros) {
        return ate(
            [&] {
                for (int n : numeros)
                    if (!ocioso(n) || !sim(n).model().online()) return false;
                return true;
            },
            10);
    }

    // Starts the server with the given terminals and waits until each is idle, online.
    void iniciar(const QList<int>& numeros) {
        start(numeros);
        for (auto& t : sims)
            QObject::connect(
                t.get(), &sim::SimTerminal::commandHandled, t.get(),
                [this, st = t.get()](int n, quint8 c) {
                    if (!visivel(c)) return;
                    comandos[n].append(c);
                    if (c == CMD::CMD_MENSAGEM_PADRAO)
                        telas[n].append({st->model().displayLine1(), st->model().displayLine2()});
                });
        ASSERT_TRUE(todosOciosos(numeros));
        for (int n : numeros) telaInicial[n] = telaAtual(n);
        comandos.clear();
        telas.clear();
    }

    // Communication stopped and started again (button, command 0): the roster is built
    // anew and the terminals connect to the port opened again; until each is idle, online.
    void reiniciar(const QList<int>& numeros) {
        driver->PararPooling();
        ASSERT_TRUE(eventsUntil([&] {
            for (int n : numeros)
                if (sim(n).model().connected()) return false;
            return true;
        }));
        driver->IniciaComunicacao();
        ASSERT_TRUE(eventsUntil([&] { return driver->loopAtivo(); }));
        for (int n : numeros) sim(n).connectTo(QHostAddress::LocalHost, link.serverPort());
        ASSERT_TRUE(todosOciosos(numeros));
        comandos.clear();
        telas.clear();
    }

    Tela telaAtual(int n) { return {sim(n).model().displayLine1(), sim(n).model().displayLine2()}; }

    void ler(int n, const char* cracha) {
        ASSERT_EQ(sim(n).model().read(QString::fromLatin1(cracha), 1), QString());
        sim(n).flush();
    }
    void passar(int n, std::optional<sim::TerminalModel::Direction> d = std::nullopt) {
        ASSERT_EQ(sim(n).model().pass(d), QString());
        sim(n).flush();
    }
    void ninguemPassa(int n) {
        ASSERT_EQ(sim(n).model().noPass(), QString());
        sim(n).flush();
    }

    // Until the terminal is released by the server (its release command received).
    bool esperaLiberacao(int n) {
        return ate([&] {
            return sim(n).model().released() && emEstado(n, ESTADO_MONITORAR_GIRO_CATRACA);
        });
    }
    // Until the terminal polls again and `linhas` rows of online passages are committed
    // (the history may be written a moment after the passage).
    bool esperaFim(int n, int linhas) {
        return ate(
            [&] { return emEstado(n, ESTADO_POLLING) && historicoOnline().size() >= linhas; });
    }

    // The access procedure as the database scripts create it.
    static QString procedimentoDeAcesso() {
        QFile f(QStringLiteral("%1/db/procedures.sql").arg(QLatin1String(kSourceDir)));
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QString text = QString::fromUtf8(f.readAll());
        const qsizetype from =
            text.indexOf(QLatin1String("CREATE OR ALTER PROCEDURE SP_LIBERA_ACESSO_PEDESTRE"));
        const qsizetype end = text.indexOf(QLatin1String("END^"), from);
        return from < 0 || end < 0 ? QString() : text.mid(from, end + 3 - from);
    }

    // Rows of online passages (origin "T"), oldest first.
    QList<LinhaHistorico> historicoOnline() {
        esperarDiario();
        QList<LinhaHistorico> rows;
        QSqlQuery q(bancoDoTeste());
        q.exec(QStringLiteral(
            "SELECT CRACHA, SENTIDO, ESTADO, MSGERRO, LIBERADO_MESTRE, TERMINAL FROM HISTORICO "
            "WHERE ORIGEM = 'T' ORDER BY ACESSO"));
        while (q.next())
            rows.append({q.value(0).toString().trimmed(), q.value(1).toString().trimmed(),
                         q.value(2).toString().trimmed(), q.value(3).toString().trimmed(),
                         q.value(4).toString().trimmed(), q.value(5).toInt()});
        return rows;
    }

    // The row the server should write for a passage with result `codErro`.
    LinhaHistorico linha(const char* cracha, const char* sentido, const char* estado, int codErro,
                         int terminal, const char* mestre = "N") {
        return {QString::fromLatin1(cracha).rightJustified(16, u'0'),
                QString::fromLatin1(sentido),
                QString::fromLatin1(estado),
                dm->DescreveErro(quint16(codErro)).trimmed(),
                QString::fromLatin1(mestre),
                terminal};
    }

    QMap<int, QList<int>> comandos;
    QMap<int, QList<Tela>> telas;
    QMap<int, Tela> telaInicial;
};

}  // namespace zelvar::test
