#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace zelvar {

// One question put to the outside system, on its way. It never blocks: the answer
// arrives on the event loop, and the caller looks at it when woken or when its time
// limit is reached.
class ExternalQuery {
  public:
    enum class Estado { Aguardando, Permitido, Recusado };

    virtual ~ExternalQuery() = default;
    // The answer as it stands at tick second `agora`: still waiting, or decided. A time
    // limit reached, or a service that cannot be asked, decides by the site's default.
    virtual Estado resposta(double agora) = 0;
    // The tick second at which the wait in progress gives up.
    virtual double prazo() const = 0;
};

// An outside system that has the last word on people who pass with a vehicle. It can
// only refuse what the database granted, never grant.
class ExternalAuthorization {
  public:
    virtual ~ExternalAuthorization() = default;
    // TOrvalo.VerificaAcesso for one granted person and vehicle (both codes above 0):
    // starts the question and returns it; null when nothing is asked (the grant stands).
    // `acordar` is called on the event loop whenever something arrives for the question.
    virtual std::unique_ptr<ExternalQuery> VerificaAcesso(int CodPedestre, int CodVeiculo,
                                                          std::function<void()> acordar) = 0;
    // The settings of the question read again (each start of communication). False, with
    // the reason in `erro`, when they cannot be read: those read before stay in force.
    virtual bool recarregar(QString* erro) {
        (void)erro;
        return true;
    }
};

// No outside system is reached: the question is never asked and the grant stands.
class NoExternalAuthorization final : public ExternalAuthorization {
  public:
    std::unique_ptr<ExternalQuery> VerificaAcesso(int CodPedestre, int CodVeiculo,
                                                  std::function<void()> acordar) override;
};

// A question answered the moment it is asked (a decision made without the network).
class AnsweredQuery final : public ExternalQuery {
  public:
    explicit AnsweredQuery(bool permitido) : permitido_(permitido) {}
    Estado resposta(double) override { return permitido_ ? Estado::Permitido : Estado::Recusado; }
    double prazo() const override { return 0; }

  private:
    bool permitido_;
};

}  // namespace zelvar
