#include "ui/headless_ui.h"

#include "ui/site_model.h"

namespace zelvar {

HeadlessUi::HeadlessUi(LogSink log) : log_(std::move(log)) {}

void HeadlessUi::mostrar(QtMsgType nivel, const QString& tipo, const QString& texto,
                         const QString& titulo) {
    caixas_.append(titulo.isEmpty() ? QStringLiteral("%1: %2").arg(tipo, texto)
                                    : QStringLiteral("%1 (%2): %3").arg(tipo, titulo, texto));
    // The level names the kind of box; the line keeps the box's title and text.
    log_.write(nivel, titulo.isEmpty() ? texto : QStringLiteral("%1: %2").arg(titulo, texto));
}

void HeadlessUi::Informa(const QString& texto, const QString& titulo) {
    mostrar(QtInfoMsg, QStringLiteral("Informação"), texto, titulo);
}

void HeadlessUi::Aviso(const QString& texto, const QString& titulo) {
    mostrar(QtWarningMsg, QStringLiteral("Aviso"), texto, titulo);
}

void HeadlessUi::informaErro(const QString& texto) {
    mostrar(QtCriticalMsg, QStringLiteral("Erro"), texto, {});
}

bool HeadlessUi::Pergunta(const QString& texto, bool padrao) {
    // A question has no level of its own: its word stays in the line, with the answer.
    const QString pergunta = QStringLiteral("Pergunta: ") + texto +
                             (padrao ? QStringLiteral(" [Sim]") : QStringLiteral(" [Não]"));
    caixas_.append(pergunta);
    log_.write(QtInfoMsg, pergunta);
    return padrao;
}

void HeadlessUi::setComunicando(bool comunicando) {
    comunicando_ = comunicando;
    if (site_) site_->setCommunicating(comunicando);
}

void HeadlessUi::setStatusPanel(int panel, const QString& texto) {
    // Indexes outside 0 to 2 are ignored here and read back as an empty text.
    if (panel >= 0 && panel < int(panels_.size())) panels_[size_t(panel)] = texto;
}

QString HeadlessUi::statusPanel(int panel) const {
    return panel >= 0 && panel < int(panels_.size()) ? panels_[size_t(panel)] : QString();
}

}  // namespace zelvar
