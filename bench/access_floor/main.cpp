// The floor under online access on this machine: what one access decision and one
// history row cost the database alone, through the same data-layer calls the server
// makes (SP_LIBERA_ACESSO_PEDESTRE in its own committed transaction, through Qt's driver
// and as the decision gateway asks it, through the Firebird client in a read-only
// transaction; SP_INSERE_HISTORICO inserted and committed), and an empty transaction's
// commit beside them. Prints per-call
// percentiles and calls per second of each.
//   zelvar-access-floor DATABASE [CALLS]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "data/access_rules.h"
#include "data/database_connection.h"
#include "data/decision_statement.h"
#include "data/history_record.h"
#include "data/history_writer.h"

using namespace zelvar;

namespace {

struct Figures {
    double p50us, p99us, maxUs, perSecond;
};

Figures measure(int calls, const std::function<bool(int)>& call) {
    std::vector<qint64> ns;
    ns.reserve(size_t(calls));
    QElapsedTimer all;
    all.start();
    for (int i = 0; i < calls; ++i) {
        QElapsedTimer t;
        t.start();
        if (!call(i)) {
            std::fprintf(stderr, "call %d failed\n", i);
            std::exit(1);
        }
        ns.push_back(t.nsecsElapsed());
    }
    const double seconds = double(all.nsecsElapsed()) / 1e9;
    std::sort(ns.begin(), ns.end());
    auto at = [&](double p) {
        const size_t rank = size_t(std::max(1.0, p * double(ns.size()) + 0.999999));
        return double(ns[std::min(rank, ns.size()) - 1]) / 1000.0;
    };
    return {at(0.50), at(0.99), double(ns.back()) / 1000.0, calls / seconds};
}

void print(const char* name, const Figures& f) {
    std::printf("%-28s p50 %7.0f us  p99 %7.0f us  max %7.0f us  %8.0f per second\n", name, f.p50us,
                f.p99us, f.maxUs, f.perSecond);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DATABASE [CALLS]\n", argv[0]);
        return 2;
    }
    const int calls = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
    DatabaseSettings settings;
    settings.location = parseDatabaseLocation(QString::fromLocal8Bit(argv[1]));
    QString error;
    if (!openDatabase(QStringLiteral("floor"), settings, &error)) {
        std::fprintf(stderr, "cannot open the database: %s\n", qPrintable(error));
        return 1;
    }
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("floor"));

    // A granted exit then entry in turn for a demo person without limits, on the two-way
    // terminal, like the decisions the server asks for.
    const QDateTime when(QDate(2026, 1, 5), QTime(10, 0));
    const Figures decision = measure(calls, [&](int i) {
        LiberaAcessoEntrada in;
        in.cracha = QStringLiteral("1001");
        in.sentido = i % 2 ? QStringLiteral("S") : QStringLiteral("E");
        in.canalLeitor = 2;
        in.terminal = 2;
        in.horarioPassagem = when;
        LiberaAcessoSaida out;
        QString e;
        const quint8 r = LiberaAcessoPedestre(db, in, out, &e);
        if (r != 0) std::fprintf(stderr, "result %d %s\n", r, qPrintable(e));
        return r == 0;
    });
    DecisionStatement chamada;
    QString why;
    if (!chamada.attach(db, &why)) {
        std::fprintf(stderr, "cannot take the attachment: %s\n", qPrintable(why));
        return 1;
    }
    const Figures client = measure(calls, [&](int i) {
        LiberaAcessoEntrada in;
        in.cracha = QStringLiteral("1001");
        in.sentido = i % 2 ? QStringLiteral("S") : QStringLiteral("E");
        in.canalLeitor = 2;
        in.terminal = 2;
        in.horarioPassagem = when;
        LiberaAcessoSaida out;
        QString e;
        return chamada.run(in, out, &e) == 0;
    });
    const Figures history = measure(calls, [&](int i) {
        HistoricoPassagem r;
        r.horarioPassagem = when.addSecs(i);
        r.cracha = QStringLiteral("0000000000001001");
        r.sentido = i % 2 ? QLatin1Char('S') : QLatin1Char('E');
        r.numTerminal = 2;
        r.estado = QLatin1Char('L');
        r.msgErro = QStringLiteral("Acesso liberado");
        r.codPedestre = 1;
        r.tipoPedestre = QStringLiteral("P");
        r.tipoAcesso = QStringLiteral("Acesso");
        r.origem = QStringLiteral("T");
        r.canalLeitor = 2;
        r.liberadoMestre = QStringLiteral("N");
        return insertHistory(db, r).has_value();
    });
    // What a commit alone costs (forced writes: the transaction's pages reach the disk).
    const Figures commit = measure(calls, [&](int) { return db.transaction() && db.commit(); });
    std::printf("calls                        %d each\n", calls);
    print("access procedure", decision);
    print("access procedure, client", client);
    print("history insert and commit", history);
    print("empty transaction commit", commit);
    return 0;
}
