/*
 * Stands in for the operator's window by turning each box into one line, which mostrar stores and
 * passes to the log sink if there is one. Status panel texts are just kept for reading back.
 */
#include "ui/headless_ui.h"

namespace zelvar {

HeadlessUi::HeadlessUi(LogSink log) : log_(std::move(log)) {}

void HeadlessUi::mostrar(const QString& tipo, const QString& texto, const QString& titulo) {
    const QString linha = titulo.isEmpty() ? QStringLiteral("%1: %2").arg(tipo, texto)
                                           : QStringLiteral("%1 (%2): %3").arg(tipo, titulo, texto);
    // Stored even without a sink, so caixas() shows every box in order.
    caixas_.append(linha);
    if (log_) log_(linha);
}

void HeadlessUi::Informa(const QString& texto, const QString& titulo) {
    mostrar(QStringLiteral("Informação"), texto, titulo);
}

void HeadlessUi::Aviso(const QString& texto, const QString& titulo) {
    mostrar(QStringLiteral("Aviso"), texto, titulo);
}

void HeadlessUi::informaErro(const QString& texto) {
    mostrar(QStringLiteral("Erro"), texto, {});
}

// Returns `padrao` at once; the suffix records which answer was taken.
bool HeadlessUi::Pergunta(const QString& texto, bool padrao) {
    mostrar(QStringLiteral("Pergunta"),
            texto + (padrao ? QStringLiteral(" [Sim]") : QStringLiteral(" [Não]")), {});
    return padrao;
}

void HeadlessUi::setStatusPanel(int panel, const QString& texto) {
    // Indexes outside 0 to 2 are ignored here and read back as an empty text.
    if (panel >= 0 && panel < int(panels_.size())) panels_[size_t(panel)] = texto;
}

QString HeadlessUi::statusPanel(int panel) const {
    return panel >= 0 && panel < int(panels_.size()) ? panels_[size_t(panel)] : QString();
}

}  // namespace zelvar
