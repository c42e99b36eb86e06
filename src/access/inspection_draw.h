#pragma once

#include <QString>

namespace zelvar {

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
};

// No draw is configured: nobody is ever drawn.
class NoInspectionDraw final : public InspectionDraw {
  public:
    void VerificaRevista(int& Resultado, int CodPedestre, const QString& Sentido,
                         int NumTerminal) override;
};

}  // namespace zelvar
