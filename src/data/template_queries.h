#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <stdexcept>

#include "model/template.h"

namespace zelvar {

// A database statement about fingerprint templates failed; the text says which and why.
class TemplateQueryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Which pair of template columns a terminal takes: VEXA1/VEXA2 (emulated and LN) or
// VEXA1_LC/VEXA2_LC (LC, `TipoBio` 1).
enum class TemplateColumns { Vexa, VexaLC };
TemplateColumns templateColumnsFor(int tipoBio);

// MontaListaTemplates: the templates terminal `codTerminal` must receive: of the active
// people linked to it, the fingerprint rows marked changed with both templates of the
// terminal's kind, except those already delivered to it since their last change;
// ascending person code, cards without leading zeros. Throws TemplateQueryError.
QList<TTemplate> templatesParaEnviar(QSqlDatabase db, int codTerminal, TemplateColumns colunas);

// ExcluirDigitalInativos: every inactive person with a badge, ascending badge (only Pessoa
// and Cartao set). Throws TemplateQueryError.
QList<TTemplate> pedestresInativos(QSqlDatabase db);

// The biometric terminals of the fingerprint commands: TERMINAIS rows whose upper-cased
// model is "ORBITA BIO", ascending number. Throws TemplateQueryError.
QList<int> terminaisBiometricos(QSqlDatabase db);

// Terminal `codTerminal` now holds person `codPedestre`'s templates `t` (columns
// `colunas`; an empty template is one it does not hold). Remembered only while the
// person's row still holds exactly those templates, and none where `t` has none (a change
// meanwhile, or a template the terminal lacks, must go out again). When every biometric
// terminal in operation that must hold the row has it, the row's change mark is cleared.
// False on a database failure.
bool marcarDigitalEnviada(QSqlDatabase db, int codTerminal, int codPedestre, const TTemplate& t,
                          TemplateColumns colunas, QString* erro = nullptr);

// InserirUsuarioBase: a template read from terminal `codTerminal` stored into DIGITAIS
// (finger 6), inserted or updated; the person is marked as having fingerprints and the
// terminal is remembered as holding it. Only the templates `t` carries are written: an
// empty Template01 or Template02 leaves that column as the row has it (NULL in a new
// row). `fir` (may be empty) goes with the VEXA columns.
struct DigitalRecebida {
    int codPedestre = 0;  // 0: nothing stored
    QString motivo;       // the reason text of the status line
};
DigitalRecebida inserirUsuarioBase(QSqlDatabase db, int codTerminal, const TTemplate& t,
                                   TemplateColumns colunas, const QString& fir);

}  // namespace zelvar
