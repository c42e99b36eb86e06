#pragma once

#include <QString>

namespace zelvar {

// The personal text a released person sees instead of the name and the released
// direction: a message for this person or for everyone, or a payment or examination
// warning of the membership database.
class PersonalMessages {
  public:
    virtual ~PersonalMessages() = default;
    // getMensagemPersonalizada: up to 32 characters (two display lines of 16), or empty
    // when there is nothing to say. `membros` is the membership-database flag.
    virtual QString getMensagemPersonalizada(const QString& Cracha, bool membros) = 0;
};

// No messages are kept: the standard released lines are always shown.
class NoPersonalMessages final : public PersonalMessages {
  public:
    QString getMensagemPersonalizada(const QString& Cracha, bool membros) override;
};

}  // namespace zelvar
