#pragma once

#include <QString>

namespace zelvar {

// Everything the server shows to, or asks of, the operator. The window implements it on
// a desktop; HeadlessUi turns it into log lines when there is none.
class UserInterface {
  public:
    virtual ~UserInterface() = default;

    // Information box (OK button).
    virtual void Informa(const QString& texto, const QString& titulo = {}) = 0;
    // Warning box (OK button).
    virtual void Aviso(const QString& texto, const QString& titulo = {}) = 0;
    // Error box (OK button).
    virtual void informaErro(const QString& texto) = 0;
    // Yes/No question; `padrao` is the default answer (the focused button).
    virtual bool Pergunta(const QString& texto, bool padrao) = 0;

    // Status bar panels: 0 step texts in diagnostic mode, 2 the version.
    virtual void setStatusPanel(int panel, const QString& texto) = 0;
    // Tool-bar state: while communicating "Iniciar Comunicação" is disabled and
    // "Parar Comunicação" enabled; stopped is the reverse.
    virtual void setComunicando(bool comunicando) = 0;
    // Window caption (also the tray hint).
    virtual void setTitulo(const QString& titulo) = 0;
};

}  // namespace zelvar
