#pragma once

#include <QStringList>
#include <array>

#include "common/log_line.h"
#include "ui/user_interface.h"

namespace zelvar {

class SiteModel;

// The operator interface without a desktop: every box becomes one log line and takes its
// default answer at once, so the server never waits for a click nobody can give. The
// line's level says the box's kind: an information box is INFO, a warning AVISO, an error
// ERRO; a question stays INFO, as "Pergunta: ..." with the answer taken.
class HeadlessUi final : public UserInterface {
  public:
    // `log` receives one line per box, with its level; empty drops them.
    explicit HeadlessUi(LogSink log = {});
    // The site's model hears from here whether communication runs (the web console shows
    // it); none by default.
    void setSite(SiteModel* site) { site_ = site; }

    void Informa(const QString& texto, const QString& titulo = {}) override;
    void Aviso(const QString& texto, const QString& titulo = {}) override;
    void informaErro(const QString& texto) override;
    bool Pergunta(const QString& texto, bool padrao) override;
    void setStatusPanel(int panel, const QString& texto) override;
    void setComunicando(bool comunicando) override;
    void setTitulo(const QString& titulo) override { titulo_ = titulo; }

    // What was shown, for whoever inspects the run (tests, diagnostics).
    const QStringList& caixas() const { return caixas_; }
    QString statusPanel(int panel) const;
    bool comunicando() const { return comunicando_; }
    const QString& titulo() const { return titulo_; }

  private:
    void mostrar(QtMsgType nivel, const QString& tipo, const QString& texto, const QString& titulo);

    LogSink log_;
    QStringList caixas_;
    std::array<QString, 3> panels_;
    bool comunicando_ = false;
    QString titulo_;
    SiteModel* site_ = nullptr;
};

}  // namespace zelvar
