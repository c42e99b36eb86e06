#include "ui/terminal_details.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "ui/grid_model.h"
#include "ui/terminal_texts.h"

namespace zelvar {

QStringList TerminalDetails::linesOf(int numero, const QStringList& log, int max) {
    const QRegularExpression about(
        QStringLiteral(R"(\b(Vexa|terminal|equipamento)\s+%1(?!\d))").arg(numero),
        QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (auto it = log.crbegin(); it != log.crend() && found.size() < max; ++it)
        if (about.match(*it).hasMatch()) found.prepend(*it);
    return found;
}

TerminalDetails::TerminalDetails(const TerminalTable::Row& row, bool communicating,
                                 const QStringList& log, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Terminal %1 - %2").arg(row.codTerminal).arg(row.descricao));
    const RowMarks marks = RowMarks::of(row, communicating);
    auto* form = new QFormLayout;
    const auto add = [&](const QString& label, const QString& value) {
        auto* v = new QLabel(value.isEmpty() ? QStringLiteral("-") : value, this);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(label, v);
    };
    add(QStringLiteral("Modelo:"), row.modeloTerminal);
    add(QStringLiteral("Localização:"), row.localizacao);
    add(QStringLiteral("Firmware:"), firmwareText(row.versao));
    QString estado = communicating ? stateLabel(row.estado) : QStringLiteral("Parado");
    if (!row.estado.isEmpty()) estado += QStringLiteral(" (%1)").arg(row.estado);
    if (row.emManutencao) estado += QStringLiteral(", manutenção de digitais");
    add(QStringLiteral("Estado:"), estado);
    QString online =
        row.online.value_or(false) ? QStringLiteral("On-line") : QStringLiteral("Off-line");
    if (row.mudancaOnline.isValid())
        online += QStringLiteral(" desde ") +
                  row.mudancaOnline.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    add(QStringLiteral("Conexão:"), online);
    add(QStringLiteral("Conexões feitas:"), QString::number(row.conexoes));
    add(QStringLiteral("Conexões perdidas:"), QString::number(row.quedas));
    add(QStringLiteral("Decisões:"),
        QStringLiteral("%1 (%2 recusadas)").arg(row.decisoes).arg(row.recusas));
    QString ultimo = row.ultimoEvento;
    if (marks.refused)
        ultimo += QStringLiteral("  [recusado, código %1]").arg(row.ultimoResultado.value_or(0));
    add(QStringLiteral("Último evento:"), ultimo);

    auto* eventos = new QPlainTextEdit(this);
    eventos->setReadOnly(true);
    const QStringList linhas = linesOf(row.codTerminal, log, kLines);
    eventos->setPlainText(linhas.isEmpty() ? QStringLiteral("Nenhum evento deste terminal no log.")
                                           : linhas.join(u'\n'));
    eventos->setMinimumSize(620, 220);

    auto* botoes = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(botoes, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Últimos eventos:"), this));
    layout->addWidget(eventos, 1);
    layout->addWidget(botoes);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
}

}  // namespace zelvar
