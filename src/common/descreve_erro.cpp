/*
 * Turns a numeric refusal or status code into the Portuguese text to show for it. DescreveErro
 * first tries the texts the connection can supply, for two codes only, and falls back to the fixed
 * table when there is no connection, no callback or nothing usable in the answer. A code absent
 * from the table yields a row of dashes, so the caller gets a text for any number.
 */
#include "common/descreve_erro.h"

#include <QHash>

#include "common/text_helpers.h"

namespace zelvar {

namespace {

// Built on the first call and only read afterwards. The numbering has gaps (22, 43 and 59 to 90,
// for instance), and several codes share a text, so a text cannot be mapped back to one code.
const QHash<quint16, QString>& textos() {
    static const QHash<quint16, QString> table{
        {1, QStringLiteral("Não cadastrado")},
        {2, QStringLiteral("Fora de horário")},
        {3, QStringLiteral("Dupla entrada")},
        {4, QStringLiteral("Intervalo mínimo entre acessos")},
        {5, QStringLiteral("Acesso negado ao terminal")},
        {6, QStringLiteral("Terminal fora de operação")},
        {7, QStringLiteral("Qtde acessos excedida no dia")},
        {8, QStringLiteral("Senha inválida")},
        {9, QStringLiteral("Acesso negado no feriado")},
        {10, QStringLiteral("Total acessos excedido")},
        {11, QStringLiteral("Dupla saída")},
        {12, QStringLiteral("Crachá não habilitado")},
        {13, QStringLiteral("Crachá suspenso")},
        {14, QStringLiteral("Crachá não cadastrado")},
        {15, QStringLiteral("Horário não permitido")},
        {16, QStringLiteral("Período de Acesso Bloqueado")},
        {17, QStringLiteral("Período de Acesso Expirado")},
        {18, QStringLiteral("Crachá Fora da Validade")},
        {19, QStringLiteral("Crachá com restrições")},
        {20, QStringLiteral("Qtde acessos excedida na semana")},
        {21, QStringLiteral("Canal não autorizado")},
        {23, QStringLiteral("Fora de Horário Neste Terminal")},
        {24, QStringLiteral("Dupla Entrada Neste Terminal")},
        {25, QStringLiteral("Dupla Saída Neste Terminal")},
        {26, QStringLiteral("Excedida Qtde de Acessos por Refeição")},
        {27, QStringLiteral("Qtde acessos excedida na semana")},
        {28, QStringLiteral("Qtde acessos excedida no mês")},
        {29, QStringLiteral("Coloque o Crachá na Urna")},
        {30, QStringLiteral("Acesso negado neste Canal")},
        {31, QStringLiteral("Liberado Manualmente")},
        {32, QStringLiteral("Utilize a Digital")},
        {33, QStringLiteral("Deposite o Crachá na Urna")},
        {34, QStringLiteral("Deposite o Crachá na Urna")},
        {35, QStringLiteral("Dependente com Idade Excedida")},
        {36, QStringLiteral("Sócio sem Cota Definida")},
        {37, QStringLiteral("Pedestre Bloqueado")},
        {38, QStringLiteral("Exame Médico Vencido")},
        {39, QStringLiteral("Avaliação Física Vencida")},
        {40, QStringLiteral("Crachá Mestre")},
        {41, QStringLiteral("Qtde de dias excedido no mês")},
        {42, QStringLiteral("Digital não confere")},
        {44, QStringLiteral("Venda em aberto")},
        {45, QStringLiteral("Pedestre Inativo")},
        {46, QStringLiteral("Número máximo de pedestres no local.")},
        {47, QStringLiteral("Selecionado para revista.")},
        {48, QStringLiteral("Pedestre em dia de Folga.")},
        {49, QStringLiteral("TAG não registrada")},
        {50, QStringLiteral("Veículo não cadastrado")},
        {51, QStringLiteral("Bloqueado Sistema Orvalo.")},
        {52, QStringLiteral("Bloqueado Estado Civil.")},
        {53, QStringLiteral("Aluno com Matrícula Trancada.")},
        {54, QStringLiteral("Giro não efetuado")},
        {55, QStringLiteral("Aguardando Responsável")},
        {56, QStringLiteral("Responsável inativo")},
        {57, QStringLiteral("Curso vencido")},
        {58, QStringLiteral("Acesso Bloqueado")},
        {91, QStringLiteral("Crachá deve ficar retido")},
    };
    return table;
}

// The codes whose table text a connection may replace; both keep a table entry for the fallback.
constexpr quint16 kPedestreBloqueado = 37;
constexpr quint16 kPessoaNaoGrata = 58;

}  // namespace

QString DescreveErro(quint16 CodErro, const TextosBloqueio* connection) {
    // The code is compared before the callback runs, so the lookup is made only for the code that
    // needs it. An unset callback is skipped rather than called.
    if (connection && CodErro == kPedestreBloqueado && connection->bloqueioLinhas) {
        const auto linhas = connection->bloqueioLinhas();
        // One filled line is enough; only when both are empty does the table text stand. The
        // joining space is added either way, so "ABC" with an empty second line gives "ABC ".
        if (linhas && !(linhas->linha1.isEmpty() && linhas->linha2.isEmpty())) {
            return linhas->linha1 + u' ' + linhas->linha2;
        }
    }
    if (connection && CodErro == kPessoaNaoGrata && connection->mensagemNaoGrata) {
        const auto mensagem = connection->mensagemNaoGrata();
        if (mensagem && !mensagem->isEmpty()) {
            // Stored as two 16-character display lines; each is centred on its own.
            return Centraliza16(mensagem->mid(0, 16).trimmed()) +
                   Centraliza16(mensagem->mid(16, 16).trimmed());
        }
    }
    return textos().value(CodErro, QStringLiteral("------------"));
}

}  // namespace zelvar
