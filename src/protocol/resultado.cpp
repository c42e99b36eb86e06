/*
 * Translates the result code of an access decision into two display lines and a release flag.
 * Codes whose text depends on the person, card, direction or a supplied message are handled in a
 * switch; the other refusals come from a table of fixed texts. The list of known codes is put
 * together from the same table plus the switch's codes written out by hand, so the two must be
 * kept in step.
 */
#include "protocol/resultado.h"

#include <algorithm>
#include <array>

namespace zelvar {

namespace {

constexpr int kLinha = 16;

// One table row. A code that also has a case in ResultadotoString would never show its row's text,
// because the table is searched only in the default branch.
struct TextoFixo {
    int codigo;
    const char* linha1;
    const char* linha2;
};

// Refusals whose two lines are fixed texts.
constexpr std::array kTextosFixos{
    TextoFixo{3, "ACESSO NEGADO", "DUPLA ENTRADA"},
    TextoFixo{6, "TERMINAL FORA", "DE OPERACAO"},
    TextoFixo{7, "QTDE MAX ACESSOS", "EXCEDIDA NO DIA"},
    TextoFixo{10, "QTDE TOTAL DE", "ACESSOS EXCEDIDA"},
    TextoFixo{11, "ACESSO NEGADO", "DUPLA SAIDA"},
    TextoFixo{12, "CRACHA", "DESABILITADO"},
    TextoFixo{13, "ALUNO", "INATIVO"},
    TextoFixo{15, "HORARIO NAO", "PERMITIDO"},
    TextoFixo{16, "PERIODO ACESSO", "BLOQUEADO"},
    TextoFixo{17, "PERIODO ACESSO", "EXPIRADO"},
    TextoFixo{18, "CRACHA EXPIROU", "A VALIDADE"},
    TextoFixo{20, "QTDE ACESSOS", "SEMANA EXCEDIDA"},
    TextoFixo{21, "ACESSO NEGADO", "USE DIGITAL"},
    TextoFixo{23, "FORA DE HORARIO", "NESTE TERMINAL"},
    TextoFixo{24, "DUPLA ENTRADA", "NESTE TERMINAL"},
    TextoFixo{25, "DUPLA SAIDA", "NESTE TERMINAL"},
    TextoFixo{26, "EXCEDIDA QTDE", "POR REFEICAO"},
    TextoFixo{27, "QTDE DE ACESSOS", "SEMANA EXCEDIDA"},
    TextoFixo{28, "QTDE MAX ACESSOS", "EXCEDIDA NO MES"},
    TextoFixo{29, "DEPOSITE O SEU", "CRACHA NA URNA"},
    TextoFixo{30, "ACESSO NEGADO", "NESTE CANAL"},
    TextoFixo{31, "UTILIZE", "O CRACHA"},
    TextoFixo{32, "UTILIZE", "A DIGITAL"},
    TextoFixo{33, "DEPOSITE O SEU", "CRACHA NA URNA"},
    TextoFixo{34, "DEPOSITE O SEU", "CRACHA NA URNA"},
    TextoFixo{35, "DEPENDENTE COM", "IDADE EXCEDIDA"},
    TextoFixo{36, "SOCIO SEM", "COTA DEFINIDA"},
    TextoFixo{37, "PEDESTRE", "BLOQUEADO"},
    TextoFixo{38, "EXAME MEDICO", "VENCIDO"},
    TextoFixo{39, "AVALIACAO FISICA", "VENCIDA"},
    TextoFixo{40, "CRACHA MESTRE", "INFORME O CRACHA"},
    TextoFixo{41, "DIAS DE ACESSO", "EXCEDIDO NO MES"},
    TextoFixo{42, "DIGITAL NAO", "CONFERE"},
    TextoFixo{44, "  COMPARECER A  ", "    CANTINA     "},
    TextoFixo{45, "    PEDESTRE    ", "    INATIVO     "},
    TextoFixo{46, "NUMERO MAXIMO DE", "   PEDESTRES    "},
    TextoFixo{48, "  PEDESTRE EM   ", "  DIA DE FOLGA  "},
    TextoFixo{49, "    TAG NAO     ", "   REGISTRADA   "},
    TextoFixo{50, "  VEICULO NAO   ", "   CADASTRADO   "},
    TextoFixo{51, "   BLOQUEADO    ", "     ORVALO     "},
    TextoFixo{52, "   BLOQUEADO    ", "  ESTADO CIVIL  "},
    TextoFixo{53, "   MATRICULA    ", "   TRANCADA     "},
    TextoFixo{55, "   AGUARDANDO   ", "   RESPONSAVEL  "},
    TextoFixo{56, "   RESPONSAVEL  ", "     INATIVO    "},
    TextoFixo{57, "     CURSO      ", "    VENCIDO     "},
    TextoFixo{58, "   ACESSO       ", "  BLOQUEADO     "},
    TextoFixo{99, "FALHA NO", "ACESSO"},
};

// Makes the participle agree with the direction: "ACESSO " gives "ACESSO LIBERADO", "ENTRADA "
// gives "ENTRADA LIBERADA", which fills the 16 characters exactly. The comparison includes the
// trailing space, so a direction passed without it takes the feminine form. An empty direction
// becomes "ACESSO " only when the caller asks for it; otherwise the line is just "LIBERADA".
QString linhaLiberacao(QString sentido, bool acessoQuandoVazio) {
    if (acessoQuandoVazio && sentido.isEmpty()) sentido = QStringLiteral("ACESSO ");
    if (sentido == QLatin1String("ACESSO ")) return sentido + QStringLiteral("LIBERADO");
    return sentido + QStringLiteral("LIBERADA");
}

}  // namespace

QList<int> ResultadosConhecidos() {
    // The codes with a text of their own in ResultadotoString, and those of the table.
    QList<int> codigos{
        RESULTADO_LIBERADO, RESULTADO_LIBERADO_SEM_SENTIDO, 1, 2, 4, 5, 8, 9, 14, 19};
    // Table rows are picked up here on their own, but a new case in the switch must be added to
    // the list above by hand. A code present in both would appear twice.
    for (const TextoFixo& t : kTextosFixos) codigos << t.codigo;
    // The codes written by hand fall between those of the table, 14 between 13 and 15 for
    // instance, so the joined list has to be sorted.
    std::sort(codigos.begin(), codigos.end());
    return codigos;
}

void ResultadotoString(int Resultado, const QString& NomePedestre, const QString& DesSentido,
                       const QString& CrachaRetorno, const QString& MSGINADIMPLENCIA,
                       QString& Linha1, QString& Linha2, bool& LiberaAcesso) {
    // DesSentido brings its own trailing space: "SAIDA " gives "SAIDA NEGADA", and an empty
    // direction leaves "NEGADA".
    const QString negada = DesSentido + QStringLiteral("NEGADA");
    // The lines are built in locals, so the early return for an unknown code leaves the caller's
    // values untouched.
    QString l1;
    QString l2;
    switch (Resultado) {
        case RESULTADO_LIBERADO:
        case RESULTADO_LIBERADO_SEM_SENTIDO:
            l1 = NomePedestre;
            // Code 0 with an empty direction shows "ACESSO LIBERADO"; code 43 with an empty
            // direction shows "LIBERADA".
            l2 = linhaLiberacao(DesSentido, Resultado == RESULTADO_LIBERADO);
            break;
        case 1:
            l1 = CrachaRetorno;
            l2 = QStringLiteral("NAO CADASTRADO");
            break;
        case 2:
            l1 = negada;
            l2 = QStringLiteral("FORA DE HORARIO");
            break;
        case 4:
            l1 = negada;
            l2 = QStringLiteral("INTERVALO MINIMO");
            break;
        case 5:
            l1 = negada;
            l2 = QStringLiteral("NESSE TERMINAL");
            break;
        case 8:
            l1 = QStringLiteral("SENHA INVALIDA");
            l2 = negada;
            break;
        case 9:
            l1 = negada;
            l2 = QStringLiteral("NESSE FERIADO");
            break;
        case 14:
            // Same words as code 1 with the lines exchanged: here the card number goes below.
            l1 = QStringLiteral("NAO CADASTRADO");
            l2 = CrachaRetorno;
            break;
        case 19:
            l1 = MSGINADIMPLENCIA.mid(0, kLinha);
            l2 = MSGINADIMPLENCIA.mid(kLinha, kLinha);
            break;
        default: {
            const auto it = std::find_if(kTextosFixos.begin(), kTextosFixos.end(),
                                         [&](const TextoFixo& t) { return t.codigo == Resultado; });
            // Code 22, for example, has no row. LiberaAcesso is not set to false either, so the
            // value the caller gave it beforehand still counts.
            if (it == kTextosFixos.end()) return;  // no text: the caller's lines stand
            l1 = QString::fromLatin1(it->linha1);
            l2 = QString::fromLatin1(it->linha2);
        }
    }
    // Names and card numbers come in at any length; what exceeds a line is cut from the end.
    Linha1 = l1.left(kLinha);
    Linha2 = l2.left(kLinha);
    LiberaAcesso = Resultado == RESULTADO_LIBERADO || Resultado == RESULTADO_LIBERADO_SEM_SENTIDO;
}

}  // namespace zelvar
