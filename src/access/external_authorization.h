#pragma once

namespace zelvar {

// An outside system that has the last word on people who pass with a vehicle. It can
// only refuse what the database granted, never grant.
class ExternalAuthorization {
  public:
    enum class Answer { NotAsked, Allowed, Refused };

    virtual ~ExternalAuthorization() = default;
    // TOrvalo.VerificaAcesso for one granted person and vehicle (both codes above 0).
    virtual Answer VerificaAcesso(int CodPedestre, int CodVeiculo) = 0;
};

// No outside system is reached: the question is never asked and the grant stands.
class NoExternalAuthorization final : public ExternalAuthorization {
  public:
    Answer VerificaAcesso(int CodPedestre, int CodVeiculo) override;
};

}  // namespace zelvar
