#include "data/offline_list_query.h"

#include <QSet>
#include <QSqlQuery>
#include <map>
#include <vector>

#include "common/text_helpers.h"
#include "data/db_helpers.h"

namespace zelvar {

namespace {

struct Person {
    QString badge;
    // Linked to every terminal that has a link; else `terminals` lists hers.
    bool everywhere = false;
    QSet<int> terminals;
};

class ReadFailed {
  public:
    explicit ReadFailed(QString why) : why(std::move(why)) {}
    QString why;
};

void run(QSqlQuery& q, const QString& sql) {
    q.setForwardOnly(true);
    if (!q.exec(sql)) throw ReadFailed(databaseErrorText(q.lastError()));
}

// Terminals with at least one person linked.
QSet<int> linkedTerminals(QSqlDatabase db) {
    QSqlQuery q(db);
    run(q, QStringLiteral("SELECT T.CODTERMINAL FROM TERMINAIS T WHERE EXISTS (SELECT 1 FROM "
                          "TERMINAIS_PEDESTRES TP WHERE TP.CODTERMINAL = T.CODTERMINAL)"));
    QSet<int> terminals;
    while (q.next()) terminals.insert(q.value(0).toInt());
    return terminals;
}

// The active people linked to some terminal, ordered by person. A person's links are
// counted in the database; only those of a person linked to fewer than all `linked`
// terminals travel, as one text of terminal numbers ("3,7,12").
std::vector<Person> activePeople(QSqlDatabase db, qsizetype linked) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral(
            "SELECT P.CRACHA, IIF((SELECT COUNT(*) FROM TERMINAIS_PEDESTRES TP WHERE "
            "TP.CODPEDESTRE = P.CODIGO) < ?, (SELECT CAST(LIST(X.CODTERMINAL) AS VARCHAR(8000)) "
            "FROM TERMINAIS_PEDESTRES X WHERE X.CODPEDESTRE = P.CODIGO), NULL) FROM PEDESTRES P "
            "WHERE P.ATIVO = 'S' AND EXISTS (SELECT 1 FROM TERMINAIS_PEDESTRES TP WHERE "
            "TP.CODPEDESTRE = P.CODIGO) ORDER BY P.CODIGO")))
        throw ReadFailed(databaseErrorText(q.lastError()));
    q.addBindValue(qlonglong(linked));
    if (!q.exec()) throw ReadFailed(databaseErrorText(q.lastError()));
    std::vector<Person> people;
    while (q.next()) {
        Person p;
        p.badge = RemoverZeroEsquerda(q.value(0).toString().trimmed());
        p.everywhere = q.value(1).isNull();
        if (!p.everywhere)
            for (const QStringView t : QStringView(q.value(1).toString()).split(u','))
                p.terminals.insert(t.trimmed().toInt());
        people.push_back(std::move(p));
    }
    return people;
}

}  // namespace

OfflineListsRead readOfflineLists(QSqlDatabase db, const QList<int>& terminals) {
    OfflineListsRead read;
    // One snapshot: the counts and the links agree with each other.
    const bool own = db.transaction();
    try {
        const QSet<int> linked = linkedTerminals(db);
        const std::vector<Person> people = activePeople(db, linked.size());
        // A terminal's list is told apart by the people not linked everywhere that it has.
        std::map<std::vector<size_t>, QList<TUsuarioLista>> byOthers;
        for (const int t : terminals) {
            if (!linked.contains(t)) {
                read.lists.insert(t, {});
                continue;
            }
            std::vector<size_t> others;
            for (size_t i = 0; i < people.size(); ++i)
                if (!people[i].everywhere && people[i].terminals.contains(t)) others.push_back(i);
            auto [it, fresh] = byOthers.try_emplace(std::move(others));
            if (fresh) {
                QList<TUsuarioLista>& list = it->second;
                list.reserve(qsizetype(people.size()));
                for (size_t i = 0; i < people.size(); ++i)
                    if (people[i].everywhere || people[i].terminals.contains(t))
                        list.append(TUsuarioLista(people[i].badge));
                list.squeeze();
            }
            read.lists.insert(t, it->second);
        }
    } catch (const ReadFailed& e) {
        read.lists.clear();
        read.failure = e.why;
    }
    if (own) db.commit();
    return read;
}

}  // namespace zelvar
