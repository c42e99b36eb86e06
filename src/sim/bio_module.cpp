/*
 * Simulates a fingerprint module that is asked in one command and answers in a later one. `handle`
 * acknowledges a request or an inclusion at once, while `expect` keeps its result as the single
 * pending answer, which `answer` gives out when the result is polled. Lists and templates take a
 * third step: the polled answer tells their size, and another command fetches the bytes from
 * fetchList_ or fetchTemplate_. The records live in stored_, keyed by card, and last as long as
 * the object does.
 */
#include "sim/bio_module.h"

#include <algorithm>

#include "common/win1252.h"
#include "protocol/constantes.h"
#include "protocol/template_records.h"
#include "protocol/utils.h"
#include "sim/terminal_model.h"

namespace zelvar::sim {

namespace {

constexpr quint8 kModelRequest = 1;    // MODELO_PLACA_MDB
constexpr quint8 kVersionRequest = 2;  // VERSAO_PLACA_MDB
constexpr quint8 kLightModel = 83;     // MDB5360
constexpr int kTextBytes = 5;
constexpr int kListHeader = 4;
constexpr quint8 kSensorUpload = 223;
constexpr int kSensorTemplateBytes = 404;

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (const int v : values) out += char(quint8(v));
    return out;
}

// The card of a request: ASCII digits up to the first 0x00 (classic) or a user code (6xx).
std::optional<QString> requestCard(const QByteArray& args, bool variant6xx) {
    try {
        if (variant6xx) {
            USUARIO_ENVIAR u{};
            if (args.size() < qsizetype(u.size())) return std::nullopt;
            std::copy_n(args.constData(), u.size(), u.begin());
            return RemZeroEsquerda(DesmontarUsuarioEnviar(u));
        }
        const QByteArray digits =
            args.left(args.indexOf('\0') < 0 ? args.size() : args.indexOf('\0'));
        if (digits.isEmpty() ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        // storeRecord passes its card through RemZeroEsquerda too; both sides must do so, or a
        // request's card would not match the key in stored_.
        return RemZeroEsquerda(QString::fromLatin1(digits));
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

constexpr int kFirstPlace = 68;  // of the non-emulated records

bool emptyPlace(const QByteArray& record, qsizetype start, int size) {
    return std::all_of(record.cbegin() + start, record.cbegin() + start + size,
                       [](char b) { return b == '\0'; });
}

// The templates a module keeps from a record: a place of zero bytes holds none; a
// non-emulated record that ends after its first place has one place, and a filled-in size
// table (offset 48) gives a size to the places that hold one.
int templatesIn(const QByteArray& record, qsizetype first, int size, int places, bool sizeTable) {
    // Two bytes for a place, high byte first: place 0 at 48 and 49, place 1 at 50 and 51, so 0x01
    // 0x90 reads as 400. A table with both sizes zero counts as not filled in, and then the bytes
    // of a place alone decide.
    const auto tableSize = [&](int place) {
        return quint8(record[48 + 2 * place]) << 8 | quint8(record[49 + 2 * place]);
    };
    const bool tableFilled = sizeTable && (tableSize(0) != 0 || tableSize(1) != 0);
    int held = 0;
    for (int p = 0; p < places; ++p)
        held += !emptyPlace(record, first + p * size, size) && (!tableFilled || tableSize(p) != 0);
    return held;
}

}  // namespace

// Commands that deliver something must come with c.request unset and commands that fetch something
// with it set; otherwise the reply is a nack. nullopt means that the command is not one of this
// module's.
std::optional<Reply> SimBioModule::handle(const ReceivedCommand& c) {
    switch (c.comando) {
        case CMD::CMD_ENVIAR_REQUISICAO_BIO:
            if (c.request || c.data.size() != TAM::TCMD_ENVIAR_REQUISICAO_BIO) return Reply::nack();
            request(quint8(c.data[0]), c.data.mid(1), false);
            return Reply::ack();
        case CMD::CMD_ENVIAR_REQUISICAO_BIO6xx:
            if (c.request || c.data.size() != TAM::TCMD_ENVIAR_REQUISICAO_BIO6xx)
                return Reply::nack();
            // Kept because the 6xx answer repeats it in its first byte, ahead of the result code.
            kind_ = quint8(c.data[0]);
            request(quint8(c.data[1]), c.data.mid(2), true);
            return Reply::ack();
        case CMD::CMD_INCLUIR_DIGITAL:
        case CMD::CMD_INCLUIR_DIGITAL_NAO_EMULADO:
            if (c.request) return Reply::nack();
            // The ack says only that the record arrived; whether it was stored is the code the
            // next poll gets. Without a variant, either form of the poll may collect it.
            expect(includeRecord(c.comando, c.data), {}, std::nullopt);
            return Reply::ack();
        case CMD::CMD_RECEBER_REQUISICAO_BIO:
            if (!c.request) return Reply::nack();
            return Reply::withData(answer(false));
        case CMD::CMD_RECEBER_REQUISICAO_BIO6xx:
            if (!c.request) return Reply::nack();
            return Reply::withData(answer(true));
        case CMD::CMD_SOLICITAR_LISTA_DIGITAL:
            if (!c.request) return Reply::nack();
            return Reply::withData(fetchList_);
        case kSensorUpload:
            // The template of the finger last laid on the terminal's own sensor.
            if (!c.request) return Reply::nack();
            return Reply::withData(QByteArray(kSensorTemplateBytes, '\x5A'));
        case CMD::CMD_SOLICITAR_DIGITAL_EMULADO:
        case CMD::CMD_SOLICITAR_DIGITAL_NAO_EMULADO:
            if (!c.request || fetchTemplate_.isEmpty()) return Reply::nack();
            return Reply::withData(fetchTemplate_);
        default:
            return std::nullopt;
    }
}

// A new request replaces a pending answer that was not yet collected and starts the count of
// "still processing" answers again.
void SimBioModule::expect(quint8 code, QByteArray extra, std::optional<bool> variant6xx) {
    pending_ = true;
    pendingCode_ = code;
    pendingExtra_ = std::move(extra);
    pending6xx_ = variant6xx;
    processingLeft_ = setup_.processingAnswers;
}

void SimBioModule::request(quint8 type, const QByteArray& args, bool variant6xx) {
    switch (type) {
        case kVersionRequest:
            // The 6xx form sends text of exactly kTextBytes, padded with zero bytes or cut: "AB"
            // goes out as 'A', 'B', 0, 0, 0. The classic form sends the numbers as bytes.
            if (variant6xx)
                expect(RET_BIO_SUCESSO,
                       toWin1252(setup_.versionText).leftJustified(kTextBytes, '\0', true), true);
            else
                expect(RET_BIO_SUCESSO, bytes({setup_.versionMajor, setup_.versionMinor}), false);
            return;
        case kModelRequest:
            if (variant6xx)
                expect(RET_BIO_SUCESSO,
                       toWin1252(setup_.modelText).leftJustified(kTextBytes, '\0', true), true);
            else
                expect(RET_BIO_SUCESSO, bytes({setup_.modelCode}), false);
            return;
        case EXCLUIR_TEMPLATE: {
            const std::optional<QString> card = requestCard(args, variant6xx);
            const bool removed = card && stored_.remove(*card) > 0;
            expect(removed ? RET_BIO_SUCESSO : RET_BIO_USUARIO_NAO_CADASTRADO, {}, variant6xx);
            return;
        }
        case LISTA_USUARIOS:
        case LISTA_USUARIOS_VARIAVEL: {
            const int number = args.isEmpty() ? 0 : quint8(args[0]);
            // Packets count from 0. With nothing stored lastPacket is still 0, so packet 0 is
            // accepted and holds just the header.
            if (number > lastPacket()) {
                expect(RET_BIO_PARAMETRO_INVALIDO, {}, variant6xx);
                return;
            }
            fetchList_ = listPacket(number, variant6xx);
            const int size = int(fetchList_.size());
            // The size goes high byte first: 300 bytes are announced as 1 and 44.
            expect(RET_BIO_SUCESSO, bytes({0, lastPacket(), size >> 8, size & 0xFF}), variant6xx);
            return;
        }
        case SOLICITAR_TEMPLATE: {
            const std::optional<QString> card = requestCard(args, variant6xx);
            const auto it = card ? stored_.constFind(*card) : stored_.constEnd();
            if (it == stored_.constEnd()) {
                // Emptied so that a fetch after this failure gets a nack and not the template of
                // the card asked for before.
                fetchTemplate_.clear();
                expect(RET_BIO_USUARIO_NAO_CADASTRADO, {}, variant6xx);
                return;
            }
            fetchTemplate_ = it->record;
            const int size = int(fetchTemplate_.size());
            // Classic: a record is ready (byte 1) and the low byte of its size (byte 2).
            expect(RET_BIO_SUCESSO,
                   variant6xx ? bytes({size >> 8, size & 0xFF}) : bytes({1, size & 0xFF}),
                   variant6xx);
            return;
        }
        default:
            expect(RET_BIO_REQ_DESCONHECIDA, {}, variant6xx);
            return;
    }
}

quint8 SimBioModule::includeRecord(quint8 comando, const QByteArray& record) {
    // True while there is room for one more card. Storing comes first and is undone if it made a
    // full module grow, because only then is it clear whether the card was new: with a capacity of
    // 2 and 2 cards held, sending one of them again replaces its record, while a third is taken
    // out again.
    const bool known = stored_.size() < setup_.capacity;
    const QMap<QString, Stored> before = stored_;
    if (!storeRecord(comando, record)) return RET_BIO_TEMPLATE_INVALIDO;
    if (!known && stored_.size() > before.size()) {
        stored_ = before;
        return RET_BIO_BASE_CHEIA;
    }
    return RET_BIO_SUCESSO;
}

bool SimBioModule::storeRecord(quint8 comando, const QByteArray& record) {
    QString card;
    int templates = 0;
    try {
        if (comando == CMD::CMD_INCLUIR_DIGITAL) {
            if (record.size() != TAM::TCMD_TEMPLATE_EMULADO) return false;
            const bool light = setup_.modelCode == kLightModel;
            const int width = light ? 8 : 10;
            const QByteArray digits = record.mid(1, width);
            if (!std::all_of(digits.begin(), digits.end(),
                             [](char c) { return c >= '0' && c <= '9'; }))
                return false;
            card = RemZeroEsquerda(QString::fromLatin1(digits));
            templates = light ? templatesIn(record, 27, kTamTemplateLight, 2, false)
                              : templatesIn(record, 28, kTamTemplateEmulado, 2, false);
        } else {
            const bool ln = record.startsWith(QByteArray::fromHex("C3000000"));
            const bool lc = record.startsWith(QByteArray::fromHex("5555AAAA"));
            const int size = lc ? kTamTemplateLC : kTamTemplateEmulado;
            // A module that keeps one finger of a user answers with a record that ends
            // after it.
            const bool one = record.size() == kFirstPlace + size;
            if (!(ln || lc) || (!one && record.size() != kFirstPlace + 2 * size)) return false;
            templates = templatesIn(record, kFirstPlace, size, one ? 1 : 2, true);
            USUARIO_ENVIAR u{};
            std::copy_n(record.constData() + 5, u.size(), u.begin());
            card = RemZeroEsquerda(DesmontarUsuarioEnviar(u));
        }
    } catch (const ConversionError&) {
        return false;
    }
    if (card.isEmpty()) return false;
    // A card already held gets the new record in place of the old one. Failures return before this
    // point, so a rejected record changes nothing.
    stored_.insert(card, {record, templates});
    return true;
}

int SimBioModule::lastPacket() const {
    // At least 1, so that a setting of 0 does not divide by zero. The division rounds up: 11 cards
    // at 5 a packet make 3 packets, and the last is number 2.
    const int perPacket = std::max(1, setup_.cardsPerPacket);
    return std::max(0, int((stored_.size() + perPacket - 1) / perPacket) - 1);
}

QByteArray SimBioModule::listPacket(int number, bool variant6xx) const {
    const int perPacket = std::max(1, setup_.cardsPerPacket);
    QByteArray out(kListHeader, '\0');
    const QList<QString> cards = stored_.keys();
    // At 5 cards a packet, number 1 covers positions 5 to 9 and stops early when the cards run
    // out. QMap keeps its keys sorted as text, so "10" comes before "9" and packets stay
    // consistent while stored_ does not change.
    for (int i = number * perPacket; i < std::min<int>(int(cards.size()), (number + 1) * perPacket);
         ++i) {
        if (variant6xx) {
            const USUARIO_ENVIAR u = MontarUsuarioEnviar(cards.at(i));
            out += QByteArray(reinterpret_cast<const char*>(u.data()), qsizetype(u.size()));
        } else {
            out += cards.at(i).toLatin1();
        }
        out += '\0';
    }
    return out;
}

QByteArray SimBioModule::answer(bool variant6xx) {
    QByteArray out(
        variant6xx ? TAM::TCMD_RECEBER_REQUISICAO_BIO6xx : TAM::TCMD_RECEBER_REQUISICAO_BIO, '\0');
    const int codeAt = variant6xx ? 1 : 0;
    if (variant6xx) out[0] = char(kind_);
    // A poll in the wrong form is told the request is invalid but leaves the pending answer in
    // place for the right one.
    if (!pending_ || (pending6xx_ && *pending6xx_ != variant6xx)) {
        out[codeAt] = char(RET_BIO_REQ_INVALIDA);
        return out;
    }
    // With processingAnswers at 2, two polls hear "still processing" and the third gets the
    // result.
    if (processingLeft_ > 0) {
        --processingLeft_;
        out[codeAt] = char(RET_BIO_PROCESSANDO);
        return out;
    }
    // A result is given once; polling again without a new request gets RET_BIO_REQ_INVALIDA.
    pending_ = false;
    out[codeAt] = char(pendingCode_);
    // The same number of bytes is replaced as is put in, cut to the room after the code, so the
    // answer keeps its fixed length and the unused bytes stay zero.
    out.replace(codeAt + 1, std::min<qsizetype>(pendingExtra_.size(), out.size() - codeAt - 1),
                pendingExtra_.left(out.size() - codeAt - 1));
    return out;
}

QJsonObject SimBioModule::templatesJson() const {
    QJsonObject out;
    for (auto it = stored_.cbegin(); it != stored_.cend(); ++it)
        out.insert(it.key(), it->templates);
    return out;
}

}  // namespace zelvar::sim
