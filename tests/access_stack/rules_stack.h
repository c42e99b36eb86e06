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
    // Until the terminal has shown a selection for a search and its standard message again.
    bool revistaConcluida(int n) {
        return ate(
            [&] { return contar(n, CMD::CMD_MENSAGEM_PADRAO) == 2 && emEstado(n, ESTADO_POLLING); },
            8);
    }
    // What the demo's inspection gives a selected person: the message, relay 1, three long
    // beeps and the standard message again.
    static QList<int> sinaisDaRevista() {
        return {CMD::CMD_MENSAGEM_PADRAO,   CMD::CMD_ACIONAR_RELE1,     CMD::CMD_ACIONAR_BIP_LONGO,
                CMD::CMD_ACIONAR_BIP_LONGO, CMD::CMD_ACIONAR_BIP_LONGO, CMD::CMD_MENSAGEM_PADRAO};
    }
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
