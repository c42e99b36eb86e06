#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <array>
#include <functional>
#include <optional>

namespace zelvar {

// Badge text as the database keeps it: exactly 16 characters. Longer texts keep their
// last 16 characters; shorter ones get "0" in front.
QString PreencheNumCracha(const QString& Numero);

// The characters before the first space (the whole text when there is none).
QString PrimeiroNome(const QString& Nome);

// Inputs of one online access decision.
struct LiberaAcessoEntrada {
    QString cracha;
    QString sentido;  // "E", "S" or "I"
    int canalLeitor = 0;
    bool reteu = false;
    bool aguardandoSenha = false;
    QString senhaDigitada;  // empty: sent as NULL
    quint8 terminal = 0;
    QDateTime horarioPassagem;
};

// What the access procedure answered. Callers start from these defaults.
struct LiberaAcessoSaida {
    int codPedestre = 0;
    QString nomePedestre;  // first name, upper case, no accents, at most 16 characters
    int codEmpresa = 0;
    int localVisita = 0;
    QString tipoPedestre;
    QString tipoAcesso;
    int tabela = 0;
    int canalLeitor = 0;
    QString sentidoDedutivo;
    int codVeiculo = 0;
    QString liberadoMestre;
};

// Result code of the access decision that releases nothing on failure.
inline constexpr quint8 kResultadoFalhaAcesso = 99;

// The outputs SP_LIBERA_ACESSO_PEDESTRE must give.
inline constexpr std::array<const char*, 11> kSaidasLiberaAcesso = {
    "CODPEDESTRE", "NOMEPEDESTRE", "EMPPEDESTRE", "LOCAL_VISITA",   "TIPO_PEDESTRE",  "TIPO_ACESSO",
    "TABELA",      "RESULTADO",    "OUTSENTIDO",  "OUT_CODVEICULO", "LIBERADO_MESTRE"};

// Fills `out` from the procedure's outputs (`valor` gives one by its name) and its
// RESULTADO into `resultado`; false when RESULTADO is null.
bool lerSaidaLiberaAcesso(const std::function<QVariant(const char*)>& valor,
                          const LiberaAcessoEntrada& in, LiberaAcessoSaida& out, int* resultado);

// Asks SP_LIBERA_ACESSO_PEDESTRE. Returns its RESULTADO (low byte), or 99 on any failure,
// in which case `out` keeps what was read before the failure. `commitWanted`, when given,
// is asked just before the commit: false (nobody waits for the answer any more) rolls the
// procedure's writes back and answers 99.
quint8 LiberaAcessoPedestre(QSqlDatabase db, const LiberaAcessoEntrada& in, LiberaAcessoSaida& out,
                            QString* error = nullptr,
                            const std::function<bool()>& commitWanted = {});

// Lets a scheduled release (SP_VERIFICA_LIBERACAO) turn a time-rule refusal into 0. Any
// other outcome leaves `Resultado` as it was. True when the refusal became a grant.
bool LiberacaoAgendamento(int& Resultado, int CodPedestre, QSqlDatabase db);

// Disables the badge through sp_desabilita_cracha when its person is marked to lose it
// after use. True when the check ran without a database error.
bool ChecaDesabilitarCracha(const QString& cracha, QSqlDatabase db);

// The person holding the badge (only its digits count); 0 when none; empty on a database
// error, with the text in `error`.
std::optional<int> RetornaCodigoPedestreFromCracha(const QString& Cracha, QSqlDatabase db,
                                                   QString* error = nullptr);

// The 16-character badge of person `Codigo` (sixteen "0" when the person has none);
// empty on a database error.
std::optional<QString> getCrachaPedestre(int Codigo, QSqlDatabase db, QString* error = nullptr);

// The query that loads the fingerprints with their badges. In the membership database a
// person whose ATIVO is null is left out unless `todos`; elsewhere null counts as active.
QString getSqlDigitais(bool membros, bool todos);

}  // namespace zelvar
