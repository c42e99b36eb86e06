/*
 * Builds a window on one terminal from the row and log it is given: labelled fields above, the
 * latest log lines below, and a close button. The constructor sets all the text and connects
 * nothing to the table or the log, so later changes do not appear.
 */
#include "ui/terminal_details.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "ui/row_texts.h"

namespace zelvar {

QStringList TerminalDetails::linesOf(int numero, const QStringList& log, int max) {
    return terminalLogLines(numero, log, max);
}

TerminalDetails::TerminalDetails(const TerminalTable::Row& row, bool communicating,
                                 const QStringList& log, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Terminal %1 - %2").arg(row.codTerminal).arg(row.descricao));
    auto* form = new QFormLayout;
    for (const auto& [label, value] : detailFields(row, communicating)) {
        auto* v = new QLabel(value, this);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(label, v);
    }

    auto* eventos = new QPlainTextEdit(this);
    eventos->setReadOnly(true);
    const QStringList linhas = linesOf(row.codTerminal, log, kLines);
    eventos->setPlainText(linhas.isEmpty() ? QStringLiteral("Nenhum evento deste terminal no log.")
                                           : linhas.join(u'\n'));
    eventos->setMinimumSize(620, 220);

    auto* botoes = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so the button box reports it through rejected, not accepted.
    connect(botoes, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Últimos eventos:"), this));
    // The stretch factor gives the extra height of an enlarged window to the log lines.
    layout->addWidget(eventos, 1);
    layout->addWidget(botoes);
    // The dialog deletes itself when closed, so it must be created with new, and a plain pointer
    // to it is invalid afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
}

}  // namespace zelvar
