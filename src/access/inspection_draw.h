#pragma once

#include <QString>

namespace zelvar {

// What a terminal gives a person stopped for a search: this many long beeps, at least
// half a second apart, and one pulse of each relay marked.
struct InspectionSignals {
    int bips = 1;
    bool rele1 = false;
    bool rele2 = false;
};

// Random inspection: after a granted access, whether the person is to be searched
// instead of passing.
class InspectionDraw {
  public:
    virtual ~InspectionDraw() = default;
    // VerificaRevista: sets `Resultado` to 47 when the person is drawn (only a granted
    // access, 0, can be); otherwise leaves it. `Sentido` is the direction the database
    // deduced. Failures are the implementation's own: the access then stays as it was.
    virtual void VerificaRevista(int& Resultado, int CodPedestre, const QString& Sentido,
                                 int NumTerminal) = 0;
    // The signals of the inspection path (one long beep and no relay unless the site
    // says otherwise).
    virtual InspectionSignals sinaisRevista() { return {}; }
    // The site's inspection settings read again (each start of communication). False, with
    // the reason in `erro`, when they cannot be read: those read before stay in force.
    virtual bool recarregar(QString* erro) {
        (void)erro;
        return true;
    }
};

// No draw is configured: nobody is ever drawn.
class NoInspectionDraw final : public InspectionDraw {
  public:
    void VerificaRevista(int& Resultado, int CodPedestre, const QString& Sentido,
                         int NumTerminal) override;
};

}  // namespace zelvar
