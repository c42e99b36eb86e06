#pragma once

// The access stack with the stand-in Orvalo service listening where the demo's settings
// say, for the rules around a decision (inspection, messages, Orvalo).

#include <QSqlQuery>

#include "access_stack.h"
#include "sim/orvalo_stand_in.h"

namespace zelvar::test {

class RulesStack : public AccessStack {
  protected:
    void SetUp() override {
        AccessStack::SetUp();
        ASSERT_TRUE(orvalo.listen());
        sql(QStringLiteral("UPDATE CONFIGURACOESGERAIS SET ORVANE_PORTA = %1").arg(orvalo.port()));
    }
    int contar(int terminal, quint8 comando) { return int(comandos[terminal].count(comando)); }
    // TBREVISTA rows matching `onde`.
    int linhasRevista(const char* onde) {
        QSqlQuery q(db.open());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM TBREVISTA WHERE %1")
                   .arg(QString::fromLatin1(onde)));
        return q.next() ? q.value(0).toInt() : -1;
    }

    sim::OrvaloStandIn orvalo;
};

}  // namespace zelvar::test
