#pragma once

#include <QByteArray>
#include <functional>

namespace zelvar {

class TVexa;

// Where the event intake hands a stored ticket that just arrived (the terminal's
// BilheteColetado, received as `bytes`); failures inside it are its own. Returns whether
// the terminal may be told at once to let the ticket go. When not, the import calls
// `guardado` once the ticket is durable, or recognised as sent again (`podeSerReenvio`:
// first stored ticket of the connection); it never calls it for a ticket it could keep
// nowhere, which stays on the terminal.
class StoredTicketImport {
  public:
    virtual ~StoredTicketImport() = default;
    virtual bool importaBilhete(TVexa& vexa, const QByteArray& bytes, bool podeSerReenvio,
                                std::function<void()> guardado) = 0;
};

}  // namespace zelvar
