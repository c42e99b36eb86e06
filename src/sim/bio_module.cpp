#include "sim/bio_module.h"

#include "common/win1252.h"
#include "protocol/constantes.h"
#include "sim/terminal_model.h"

namespace zelvar::sim {

namespace {

constexpr quint8 kModelRequest = 1;    // MODELO_PLACA_MDB
constexpr quint8 kVersionRequest = 2;  // VERSAO_PLACA_MDB
constexpr int kTextBytes = 5;

}  // namespace

std::optional<Reply> SimBioModule::handle(const ReceivedCommand& c) {
    switch (c.comando) {
        case CMD::CMD_ENVIAR_REQUISICAO_BIO:
            if (c.request || c.data.size() != TAM::TCMD_ENVIAR_REQUISICAO_BIO) return Reply::nack();
            pending_ = quint8(c.data[0]);
            pending6xx_ = false;
            processingLeft_ = setup_.processingAnswers;
            return Reply::ack();
        case CMD::CMD_ENVIAR_REQUISICAO_BIO6xx:
            if (c.request || c.data.size() != TAM::TCMD_ENVIAR_REQUISICAO_BIO6xx)
                return Reply::nack();
            kind_ = quint8(c.data[0]);
            pending_ = quint8(c.data[1]);
            pending6xx_ = true;
            processingLeft_ = setup_.processingAnswers;
            return Reply::ack();
        case CMD::CMD_RECEBER_REQUISICAO_BIO:
            if (!c.request) return Reply::nack();
            return Reply::withData(answer(false));
        case CMD::CMD_RECEBER_REQUISICAO_BIO6xx:
            if (!c.request) return Reply::nack();
            return Reply::withData(answer(true));
        default:
            return std::nullopt;
    }
}

QByteArray SimBioModule::answer(bool variant6xx) {
    QByteArray out(
        variant6xx ? TAM::TCMD_RECEBER_REQUISICAO_BIO6xx : TAM::TCMD_RECEBER_REQUISICAO_BIO, '\0');
    const int codeAt = variant6xx ? 1 : 0;
    if (variant6xx) out[0] = char(kind_);
    if (!pending_ || pending6xx_ != variant6xx) {
        out[codeAt] = char(RET_BIO_REQ_INVALIDA);
        return out;
    }
    if (processingLeft_ > 0) {
        --processingLeft_;
        out[codeAt] = char(RET_BIO_PROCESSANDO);
        return out;
    }
    const quint8 type = *pending_;
    pending_.reset();
    if (type != kModelRequest && type != kVersionRequest) {
        out[codeAt] = char(RET_BIO_REQ_DESCONHECIDA);
        return out;
    }
    out[codeAt] = char(RET_BIO_SUCESSO);
    if (variant6xx) {
        const QString& text = type == kVersionRequest ? setup_.versionText : setup_.modelText;
        out.replace(2, kTextBytes, toWin1252(text).leftJustified(kTextBytes, '\0', true));
    } else if (type == kVersionRequest) {
        out[1] = char(setup_.versionMajor);
        out[2] = char(setup_.versionMinor);
    } else {
        out[1] = char(setup_.modelCode);
    }
    return out;
}

}  // namespace zelvar::sim
