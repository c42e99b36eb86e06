#include "sim/terminal_model.h"

#include <QCryptographicHash>
#include <QJsonArray>

#include "common/clock.h"
#include "common/win1252.h"
#include "protocol/constantes.h"
#include "sim/display_block.h"
#include "sim/sim_log.h"
#include "sim/ticket_encoder.h"

namespace zelvar::sim {

namespace {

constexpr int kConfigModeByte = 0;
constexpr int kReleaseTimeByte = 4;
constexpr int kRelay2TimeByte = 5;
constexpr int kReader1Byte = 7;
constexpr int kReader2Byte = 8;
constexpr int kCardDigitsByte = 14;
// Change-over configuration: mode 2 drops to offline after byte 1 seconds without a word.
constexpr quint8 kChangeOverWithPing = 2;

QString senseName(TerminalModel::Direction d) {
    return d == TerminalModel::Direction::Entry ? QStringLiteral("entry") : QStringLiteral("exit");
}

quint8 complementOf(TerminalModel::Direction d) {
    return d == TerminalModel::Direction::Entry ? Complemento_ENTRADA : Complemento_SAIDA;
}

bool sizeIs(const QByteArray& data, int size) {
    return data.size() == size;
}

// The two packets of the extended list are kept apart.
int blockKey(quint8 comando, int pacote) {
    // Plain commands fit in one byte, so keys from 256 up can't collide with them: command 136,
    // packet 1 gives 136 * 256 + 1 = 34817.
    return comando == CMD::CMD_ENVIAR_LISTA_VEXA_ACESSO ? comando * 256 + pacote : comando;
}

}  // namespace

TerminalModel::TerminalModel(TerminalSpec fleetEntry) : spec_(std::move(fleetEntry)) {
    display1_ = spec_.model.left(16);
    display2_ = QStringLiteral("Off-Line");
    lastServerMs_ = nowMs();
    // A biometric firmware has its fingerprint module on board.
    if (firmware()[kFirmwareBiometricByte] != 0) bio_ = std::make_unique<SimBioModule>(bioSetup());
}

BioModuleSetup TerminalModel::bioSetup() const {
    BioModuleSetup setup;
    setup.modelCode = moduleModelCode(familyOf(spec_));
    return setup;
}

bool TerminalModel::knows(quint8 comando) {
    if (familyKnows(familyOf(spec_), comando)) return true;
    ++unknownCommands_;
    qCWarning(lcSim).noquote() << QStringLiteral(
                                      "Vexa %1: command %2 refused: firmware %3 has "
                                      "no such command")
                                      .arg(spec_.numero)
                                      .arg(comando)
                                      .arg(toString(familyOf(spec_)));
    return false;
}

qint64 TerminalModel::nowMs() const {
    return clock().tickMs();
}

FirmwareReply TerminalModel::firmware() const {
    return firmwareReply(familyOf(spec_));
}

// Adds the offset to the running clock, so a time set by the server keeps advancing.
QDateTime TerminalModel::terminalNow() const {
    return clock().nowDateTime().addMSecs(clockOffsetMs_);
}

// The fallback applies only while no full-size configuration is held. A byte that was received as
// 0 comes back as 0, so callers for whom zero means "not set" must handle it themselves.
quint8 TerminalModel::configByte(int index, quint8 fallback) const {
    const QByteArray block = lastBlocks_.value(CMD::CMD_CONFIGURACAO);
    return block.size() == TAM::TCMD_CONFIGURACAO ? quint8(block[index]) : fallback;
}

int TerminalModel::cardDigits() const {
    // 0 is what the configuration says when the terminal has no digit count: the lists
    // then carry each card as long as it is, and are read so.
    return configByte(kCardDigitsByte);
}

// Worked out afresh on each call from the link, the configured mode and the server's silence. With
// change-over bytes 2 and 10, the terminal is still online after 10000 ms without a command and
// offline at 10001 ms; a limit of 0 turns the silence check off.
bool TerminalModel::online() const {
    if (!connected_ || configByte(kConfigModeByte, MODO_OFF_LINE) != MODO_ON_LINE) return false;
    // No block received yet gives an empty array, which the size check turns away before its bytes
    // are read.
    const QByteArray change = lastBlocks_.value(CMD::CMD_CONFIGURACAO_MUDANCA_ON_OFF);
    if (change.size() >= 2 && quint8(change[0]) == kChangeOverWithPing) {
        const qint64 limitMs = qint64(quint8(change[1])) * 1000;
        if (limitMs > 0 && nowMs() - lastServerMs_ > limitMs) return false;
    }
    return true;
}

QByteArray TerminalModel::lastBlock(quint8 comando, int pacote) const {
    return lastBlocks_.value(blockKey(comando, pacote));
}

// Must run before a command is carried out, because bioOrNack() is handed history_.back().
void TerminalModel::record(ReceivedCommand c) {
    history_.push_back(std::move(c));
    while (history_.size() > kHistoryLimit) history_.pop_front();
}

void TerminalModel::onConnected() {
    connected_ = true;
    lastServerMs_ = nowMs();
}

// Stops any collection. The outbox held only a copy of a stored ticket, so the original stays at
// the front of stored_ for the next collection, while live tickets still waiting here are lost.
// Relays, an open release and the urn keep their state.
void TerminalModel::onDisconnected() {
    connected_ = false;
    storedInFlight_ = false;
    collectBudget_ = 0;
    collectWindow_ = false;
    outbox_.clear();
    setDisplay(display1_, QStringLiteral("Off-Line"));
}

// Writes the line to the log and to the event list, where the oldest lines give way beyond
// kEventLimit.
void TerminalModel::note(const QString& text) {
    qCInfo(lcSim).noquote() << QStringLiteral("Vexa %1: %2").arg(spec_.numero).arg(text);
    events_.push_back(text);
    while (events_.size() > kEventLimit) events_.pop_front();
}

// An unchanged text returns early, so repeated messages don't push other events out of the short
// list.
void TerminalModel::setDisplay(const QString& line1, const QString& line2) {
    if (line1 == display1_ && line2 == display2_) return;
    display1_ = line1;
    display2_ = line2;
    note(QStringLiteral("display \"%1\" / \"%2\"").arg(line1, line2));
}

void TerminalModel::setLed(bool& led, bool on, const char* name) {
    if (led == on) return;
    led = on;
    note(QStringLiteral("%1 LED %2").arg(QLatin1String(name), on ? u"on" : u"off"));
}

// Clears the hold and the deadline but carries the pulse count over. The event is noted only if
// the relay was really on.
void TerminalModel::relayOff(Relay& r, int n) {
    const bool was = r.on;
    r = {false, false, 0, r.pulses};
    if (was) note(QStringLiteral("relay %1 off").arg(n));
}

QString TerminalModel::releasedSense() const {
    if (!released_) return {};
    return releasedBoth_ ? QStringLiteral("both") : senseName(releaseDirection_);
}

Reply TerminalModel::onSendData(quint8 comando, const QByteArray& data, quint8 pacote) {
    lastServerMs_ = nowMs();
    record({comando, pacote, false, 0, data});
    if (!knows(comando)) return Reply::nack();
    const Reply r = applySend(comando, data, pacote);
    if (r.kind != Reply::Kind::Nack) lastBlocks_.insert(blockKey(comando, pacote), data);
    return r;
}

Reply TerminalModel::applySend(quint8 comando, const QByteArray& data, quint8 pacote) {
    switch (comando) {
        case CMD::CMD_ACIONAR_RELE1:
            // A configured time of 0 still gives a pulse of one second, since pulse() raises it.
            pulse(relay1_, 1, configByte(kReleaseTimeByte, 1));
            break;
        case CMD::CMD_ACIONAR_RELE2:
            pulse(relay2_, 2, configByte(kRelay2TimeByte, 1));
            if (spec_.setup == RelaySetup::CollectorUrn ||
                spec_.setup == RelaySetup::TurnstileWithUrn) {
                urnOpen_ = true;
                // -1 means no automatic drop: the urn then stays open until urn() is called.
                urnAtMs_ = spec_.passDelayMs >= 0 ? nowMs() + spec_.passDelayMs : -1;
            }
            break;
        case CMD::CMD_MANTER_RELE1_ACIONADO:
            // With held set, tick() ignores the deadline of 0 and the relay stays on until another
            // command changes it. A hold isn't counted as a pulse.
            relay1_ = {true, true, 0, relay1_.pulses};
            note(QStringLiteral("relay 1 held"));
            break;
        case CMD::CMD_MANTER_RELE2_ACIONADO:
            relay2_ = {true, true, 0, relay2_.pulses};
            note(QStringLiteral("relay 2 held"));
            break;
        case CMD::CMD_DESATIVAR_RELE1:
            relayOff(relay1_, 1);
            break;
        case CMD::CMD_DESATIVAR_RELE2:
            relayOff(relay2_, 2);
            break;
        case CMD::CMD_ACIONAR_BIP_CURTO:
            ++shortBeeps_;
            note(QStringLiteral("short beep"));
            break;
        case CMD::CMD_ACIONAR_BIP_LONGO:
            ++longBeeps_;
            note(QStringLiteral("long beep"));
            break;
        case CMD::CMD_ACIONAR_LED_VERDE:
            setLed(greenLed_, true, "green");
            break;
        case CMD::CMD_DESLIGAR_LUZ_VERDE:
            setLed(greenLed_, false, "green");
            break;
        case CMD::CMD_ACIONAR_LED_VERMELHO:
            setLed(redLed_, true, "red");
            break;
        case CMD::CMD_DESLIGAR_LED_VERMELHO:
            setLed(redLed_, false, "red");
            break;
        case CMD::CMD_LIBERA_CATRACA_SENTIDO1:
            startRelease(Direction::Entry, false);
            break;
        case CMD::CMD_LIBERA_CATRACA_SENTIDO2:
            startRelease(Direction::Exit, false);
            break;
        case CMD::CMD_LIBERA_CATRACA_DOIS_SENTIDOS:
        case CMD::CMD_ENVIAR_PACOTE_CATRACA_DOIS_SENTIDOS:
            // Entry is the sense reported if the passage comes without a direction of its own.
            startRelease(Direction::Entry, true);
            break;
        // Its whole effect is the refreshed lastServerMs_ in onSendData(), which keeps online()
        // true.
        case CMD::CMD_PING_ONLINE:
            break;
        case CMD::CMD_CONFIGURACAO:
            if (!sizeIs(data, TAM::TCMD_CONFIGURACAO)) return Reply::nack();
            break;
        case CMD::CMD_MENSAGEM_PADRAO: {
            const DisplayBlock block = readDisplayBlock(data);
            if (!block.ok()) {
                ++malformedBlocks_;
                lastMalformed_ = block.problem;
                qCWarning(lcSim).noquote()
                    << QStringLiteral("Vexa %1: message refused: %2 (%3)")
                           .arg(spec_.numero)
                           .arg(block.problem, QString::fromLatin1(data.toHex(' ')));
                return Reply::nack();
            }
            // A blank block is acknowledged but leaves the current text standing.
            if (!block.blank) setDisplay(block.line1, block.line2);
            break;
        }
        case CMD::CMD_MENSAGENS_PADRAO_ONOFF:
            if (!sizeIs(data, TAM::TCMD_MENSAGENS_PADRAO_ONOFF)) return Reply::nack();
            // A Vexa Net hands over its store right after the offline messages.
            if (!collectsByCount(firmware())) {
                // The window stays open across tickets: each answer sends the next one, until the
                // change-over configuration or a lost link closes it.
                collectWindow_ = true;
                sendNextStored();
            }
            break;
        case CMD::CMD_FORMAS_ENTRADA:
            if (!sizeIs(data, TAM::TCMD_FORMAS_ENTRADA)) return Reply::nack();
            break;
        case CMD::CMD_CONFIGURACAO_MUDANCA_ON_OFF:
            if (!sizeIs(data, TAM::TCMD_CONFIGURACAO_MUDANCA_ON_OFF)) return Reply::nack();
            // Ends collection by window. A ticket already in flight can still be acknowledged and
            // removed.
            collectWindow_ = false;
            break;
        case CMD::CMD_ENVIAR_LISTA_HORARIO:
            // The size is only an upper limit here, so shorter lists are accepted; the data is
            // merely kept in lastBlocks_.
            if (data.size() > TAM::TCMD_ENVIAR_LISTA_HORARIOS) return Reply::nack();
            break;
        case CMD::CMD_ENVIAR_LISTA_ACESSO_VARIAVEL:
            if (data.size() > TAM::TCMD_ENVIAR_LISTA_ACESSO_VARIAVEL ||
                !offlineList_.setVariable(data))
                return Reply::nack();
            break;
        case CMD::CMD_ENVIAR_LISTA_VEXA_ACESSO:
            if (!offlineList_.setExtendedPacket(pacote, data)) return Reply::nack();
            break;
        case CMD::CMD_ENVIAR_HORARIOS_SEGUNDOS: {
            if (!sizeIs(data, TAM::TCMD_ENVIAR_HORARIOS_SEGUNDOS)) return Reply::nack();
            // Bytes are day, month, year less 2000, hour, minute, second: 5, 3, 24, 10, 5, 0 is 5
            // March 2024, 10:05:00.
            const QDate d{2000 + quint8(data[2]), quint8(data[1]), quint8(data[0])};
            const QTime t{quint8(data[3]), quint8(data[4]), quint8(data[5])};
            // Checked before the offset changes, so an impossible date such as 31 February leaves
            // the clock as it was.
            if (!d.isValid() || !t.isValid()) return Reply::nack();
            // Only the difference is kept: if the clock reads 10:00:00 and the server sends
            // 10:05:00, the offset is 300000 ms.
            clockOffsetMs_ = clock().nowDateTime().msecsTo(QDateTime(d, t));
            break;
        }
        default:
            return bioOrNack(history_.back());
    }
    return Reply::ack();
}

// Without a module, or when the module returns no reply for the command, the answer is a refusal.
Reply TerminalModel::bioOrNack(const ReceivedCommand& command) {
    if (bio_)
        if (std::optional<Reply> r = bio_->handle(command)) return *r;
    return Reply::nack();
}

Reply TerminalModel::onReceiveData(quint8 comando, int tamanhoResposta) {
    lastServerMs_ = nowMs();
    record({comando, 0, true, tamanhoResposta, {}});
    if (!knows(comando)) return Reply::nack();
    switch (comando) {
        case CMD::CMD_RECEBER_HORARIOS_SEGUNDOS: {
            const QDateTime now = terminalNow();
            QByteArray out(TAM::TCMD_RECEBER_HORARIOS_SEGUNDOS, '\0');
            out[0] = char(now.date().day());
            out[1] = char(now.date().month());
            out[2] = char(now.date().year() % 100);
            out[3] = char(now.time().hour());
            out[4] = char(now.time().minute());
            out[5] = char(now.time().second());
            return Reply::withData(out);
        }
        case CMD::CMD_RECEBER_VERSAO_FIRMWARE: {
            const FirmwareReply f = firmware();
            return Reply::withData(QByteArray(reinterpret_cast<const char*>(f.data()), f.size()));
        }
        case CMD::CMD_RECEBER_QUANTIDADE_BILHETES_OFF: {
            // The count travels as hundreds and the rest below a hundred.
            const int count = int(qMin<size_t>(stored_.size(), 255 * 100 + 99));
            QByteArray out(2, '\0');
            out[0] = char(count / 100);
            out[1] = char(count % 100);
            collectBudget_ = count;
            storedInFlight_ = false;
            sendNextStored();
            return Reply::withData(out);
        }
        default:
            return bioOrNack(history_.back());
    }
}

// With no stored ticket in flight, the answer belongs to a live ticket and changes nothing. An
// acknowledgement removes the front ticket and uses up one of the budget: after a reported count
// of 3, the third one ends the collection, even if more tickets were stored meanwhile.
void TerminalModel::onTicketResponse(quint8 resposta) {
    if (!storedInFlight_) return;
    storedInFlight_ = false;
    if (resposta == CnsACK) {
        stored_.pop_front();
        if (collectBudget_ > 0) --collectBudget_;
    }
    // Anything but an acknowledgement sends the same ticket again.
    sendNextStored();
}

// Sends a copy of the front ticket and keeps the original until it is acknowledged. The in-flight
// flag holds this to one ticket at a time, which lets onTicketResponse() know that the answer
// concerns the front.
void TerminalModel::sendNextStored() {
    if (storedInFlight_ || stored_.empty() || !connected_) return;
    if (collectBudget_ <= 0 && !collectWindow_) return;
    outbox_.push_back(stored_.front());
    storedInFlight_ = true;
}

void TerminalModel::storeOfflineTicket(quint8 kind, const QString& card, const QDateTime& when) {
    // The ticket in flight (the front) is never the one dropped.
    if (int(stored_.size()) >= kStoreLimit) stored_.erase(stored_.begin() + 1);
    // Added at the back, so the front stays the oldest. If a collection is open and nothing is in
    // flight, sending starts at once.
    stored_.push_back(encodeStoredTicket(kind, card, when));
    sendNextStored();
}

// Emptying the outbox doesn't end a stored ticket's wait; that takes onTicketResponse(), a new
// count request or a disconnect.
QList<QByteArray> TerminalModel::takeOutgoing() {
    QList<QByteArray> out(outbox_.begin(), outbox_.end());
    outbox_.clear();
    return out;
}

// Shows a message from the terminal's own configuration. A malformed one is logged and the display
// stays, without adding to malformedBlocks_.
void TerminalModel::showBlock(const QByteArray& block) {
    const DisplayBlock b = readDisplayBytes(block);
    if (!b.ok()) {
        qCWarning(lcSim).noquote() << QStringLiteral("Vexa %1: stored message not shown: %2")
                                          .arg(spec_.numero)
                                          .arg(b.problem);
        return;
    }
    if (!b.blank) setDisplay(b.line1, b.line2);
}

// A live ticket raised without a link is dropped, not moved to the offline store.
void TerminalModel::emitOnline(quint8 origin, quint8 complement, const QString& card) {
    if (!connected_) return;
    outbox_.push_back(encodeOnlineTicket(origin, complement, card, terminalNow()));
}

// Reader 1 stands for entry and reader 2 for exit, both by default and for an operation that fixes
// no single sense. The inverted setting swaps the two.
TerminalModel::Direction TerminalModel::readerDirection(int reader) const {
    const quint8 op = configByte(reader == 1 ? kReader1Byte : kReader2Byte,
                                 reader == 1 ? ConfigLeitor_ENTRADA : ConfigLeitor_SAIDA);
    if (op == ConfigLeitor_ENTRADA) return Direction::Entry;
    if (op == ConfigLeitor_SAIDA) return Direction::Exit;
    if (op == ConfigLeitor_ENTRADA_SAIDA_INVERTIDA)
        return reader == 1 ? Direction::Exit : Direction::Entry;
    return reader == 1 ? Direction::Entry : Direction::Exit;
}

// With no list present, every card is refused. Either outcome stores a ticket, whose kind records
// both the sense and the decision.
void TerminalModel::decideOffline(const QString& card, Direction d) {
    const bool allowed = offlineList_.present() && offlineList_.contains(card, cardDigits());
    const bool entry = d == Direction::Entry;
    const quint8 kind = allowed ? (entry ? kStoredEntryReleased : kStoredExitReleased)
                                : (entry ? kStoredEntryBlocked : kStoredExitBlocked);
    storeOfflineTicket(kind, card, terminalNow());
    if (allowed) {
        pulse(relay1_, 1, qMax<int>(1, configByte(kReleaseTimeByte, 1)));
        // The block holds two messages of 32 bytes: entry at offset 0, exit at offset 32.
        const QByteArray messages = lastBlocks_.value(CMD::CMD_MENSAGENS_PADRAO_ONOFF);
        if (messages.size() == TAM::TCMD_MENSAGENS_PADRAO_ONOFF)
            showBlock(messages.mid(entry ? 0 : 32, 32));
    } else {
        ++longBeeps_;
        note(QStringLiteral("long beep (offline refusal)"));
    }
}

QString TerminalModel::read(const QString& card, int reader) {
    if (reader != 1 && reader != 2) return QStringLiteral("leitor inválido: %1").arg(reader);
    if (digitsOnly(card).isEmpty()) return QStringLiteral("cartão sem dígitos");
    const int op = configByte(reader == 1 ? kReader1Byte : kReader2Byte, 1);
    if (op == ConfigLeitor_DESATIVADO) return QStringLiteral("leitor %1 desativado").arg(reader);
    // Set only after the checks, so a rejected read doesn't replace the card that a later release
    // or urn ticket will carry.
    lastCard_ = card;
    const Direction d = readerDirection(reader);
    if (online())
        emitOnline(reader == 1 ? Origem_VIA_LEITOR1 : Origem_VIA_LEITOR2, complementOf(d), card);
    else
        decideOffline(card, d);
    return {};
}

QString TerminalModel::badRead(int reader) {
    if (reader != 1 && reader != 2) return QStringLiteral("leitor inválido: %1").arg(reader);
    const int op = configByte(reader == 1 ? kReader1Byte : kReader2Byte, 1);
    if (op == ConfigLeitor_DESATIVADO) return QStringLiteral("leitor %1 desativado").arg(reader);
    if (!online()) {
        ++longBeeps_;
        note(QStringLiteral("long beep (unreadable card, offline)"));
        return {};
    }
    if (!connected_) return {};
    QByteArray ticket = encodeOnlineTicket(reader == 1 ? Origem_VIA_LEITOR1 : Origem_VIA_LEITOR2,
                                           complementOf(readerDirection(reader)),
                                           QStringLiteral("1001"), terminalNow());
    ticket[kUnreadableCardByte] = char(kUnreadableCardValue);
    outbox_.push_back(ticket);
    note(QStringLiteral("unreadable read sent"));
    return {};
}

// A keypad has no sense of its own, so an offline decision counts as an entry.
QString TerminalModel::key(const QString& code) {
    if (digitsOnly(code).isEmpty()) return QStringLiteral("código sem dígitos");
    lastCard_ = code;
    if (online())
        emitOnline(Origem_VIA_TECLADO, Complemento_CONFIRMA_VIA_TECLADO, code);
    else
        decideOffline(code, Direction::Entry);
    return {};
}

// A negative complement selects Complemento_Bio; others are held to one byte, so 300 becomes 255.
QString TerminalModel::finger(const QString& id, int complement) {
    if (digitsOnly(id).isEmpty()) return QStringLiteral("identificação sem dígitos");
    lastCard_ = id;
    if (online())
        emitOnline(Origem_SENSOR_BIOMETRICO,
                   complement < 0 ? Complemento_Bio : quint8(qBound(0, complement, 255)), id);
    else
        decideOffline(id, Direction::Entry);
    return {};
}

void TerminalModel::startRelease(Direction d, bool both) {
    released_ = true;
    releasedBoth_ = both;
    releaseDirection_ = d;
    // Copied now, so that another read before the rotation doesn't change whose passage is
    // reported.
    releaseCard_ = lastCard_;
    const int seconds = configByte(kReleaseTimeByte);
    // A missing or zero time falls back to five seconds.
    releaseEndMs_ = nowMs() + qint64(seconds > 0 ? seconds : kDefaultReleaseSeconds) * 1000;
    passAtMs_ = spec_.passDelayMs >= 0 ? nowMs() + spec_.passDelayMs : -1;
    relay1_.on = true;
    // Held keeps the pulse check in tick() from switching the relay off; endRelease() does that.
    relay1_.held = true;
    note(QStringLiteral("released %1").arg(releasedSense()));
}

// Switches relay 1 off directly, so no separate relay event is noted.
void TerminalModel::endRelease() {
    released_ = false;
    passAtMs_ = -1;
    relay1_.on = false;
    relay1_.held = false;
}

QString TerminalModel::pass(std::optional<Direction> direction) {
    if (!released_) return QStringLiteral("catraca não liberada");
    // The caller's direction counts only when both senses are open; a one-way release reports its
    // own sense.
    const Direction d = releasedBoth_ && direction ? *direction : releaseDirection_;
    emitOnline(Origem_GIRO_DA_CATRACA_KORVEL, complementOf(d), releaseCard_);
    note(QStringLiteral("rotation %1 sent").arg(senseName(d)));
    endRelease();
    return {};
}

// Reports that the time ran out unused. A release in both senses is reported as entry.
QString TerminalModel::noPass() {
    if (!released_) return QStringLiteral("catraca não liberada");
    emitOnline(Origem_FIM_DE_TEMPO_DE_ACIONAMENTO, complementOf(releaseDirection_), releaseCard_);
    note(QStringLiteral("release time over sent"));
    endRelease();
    return {};
}

QString TerminalModel::urn() {
    if (!urnOpen_) return QStringLiteral("urna fechada");
    // Closed before the ticket is sent, so one opening yields one card; a second call gets the
    // error.
    urnOpen_ = false;
    urnAtMs_ = -1;
    emitOnline(Origem_URNA, Complemento_ENTRADA, lastCard_);
    note(QStringLiteral("card into the urn sent"));
    return {};
}

QString TerminalModel::sensor(int number, bool open) {
    if (number < 1 || number > 3) return QStringLiteral("sensor inválido: %1").arg(number);
    // Sensor events aren't kept offline, so without a link the call fails before the sensor state
    // changes.
    if (!connected_) return QStringLiteral("terminal sem servidor");
    sensors_[number - 1] = open;
    // Relies on the three sensor origins being consecutive: sensor 3 is Origem_EVENTO_SENSOR1 + 2.
    emitOnline(quint8(Origem_EVENTO_SENSOR1 + number - 1),
               open ? Complemento_ENTRADA : Complemento_SAIDA, QString());
    note(QStringLiteral("sensor %1 %2 sent").arg(number).arg(open ? u"open" : u"closed"));
    return {};
}

// Replaces a hold with a timed pulse, and restarts the time if a pulse is already running.
void TerminalModel::pulse(Relay& r, int n, int seconds) {
    r.on = true;
    r.held = false;
    r.offAtMs = nowMs() + qint64(qMax(1, seconds)) * 1000;
    ++r.pulses;
    note(QStringLiteral("relay %1 pulse %2 s").arg(n).arg(qMax(1, seconds)));
}

void TerminalModel::tick() {
    const qint64 now = nowMs();
    for (int n : {1, 2}) {
        Relay& r = n == 1 ? relay1_ : relay2_;
        if (r.on && !r.held && now >= r.offAtMs) relayOff(r, n);
    }
    if (released_) {
        // The planned passage wins if it was due no later than the end of the release, even when
        // tick() comes late. With a 5 s release, a delay of 2000 ms gives a passage, and one of
        // 6000 ms gives the time-over ticket.
        if (passAtMs_ >= 0 && now >= passAtMs_ && passAtMs_ <= releaseEndMs_)
            pass();
        else if (now >= releaseEndMs_)
            noPass();
    }
    if (urnOpen_ && urnAtMs_ >= 0 && now >= urnAtMs_) urn();
}

QJsonObject TerminalModel::stateJson() const {
    QJsonObject blocks;
    for (auto it = lastBlocks_.cbegin(); it != lastBlocks_.cend(); ++it) {
        const int key = it.key();
        const QString name = key >= 256 ? QStringLiteral("%1/%2").arg(key / 256).arg(key % 256)
                                        : QString::number(key);
        const QByteArray& b = it.value();
        blocks.insert(
            name, b.size() <= 512
                      ? QString::fromLatin1(b.toHex())
                      : QStringLiteral("size %1 sha1 %2")
                            .arg(b.size())
                            .arg(QString::fromLatin1(
                                QCryptographicHash::hash(b, QCryptographicHash::Sha1).toHex())));
    }
    QJsonArray recent;
    for (auto it = history_.size() > 16 ? history_.end() - 16 : history_.begin();
         it != history_.end(); ++it)
        recent.append(int(it->comando));
    QJsonArray recentEvents;
    for (auto it = events_.size() > 16 ? events_.end() - 16 : events_.begin(); it != events_.end();
         ++it)
        recentEvents.append(*it);
    auto relayJson = [](const Relay& r) {
        return QJsonObject{{"on", r.on}, {"held", r.held}, {"pulses", r.pulses}};
    };
    QJsonObject state{
        {"numero", spec_.numero},
        {"model", spec_.model},
        {"setup", toString(spec_.setup)},
        {"line", toString(spec_.line)},
        {"firmware", toString(familyOf(spec_))},
        {"unknownCommands", unknownCommands_},
        {"connected", connected_},
        {"online", online()},
        {"display", QJsonArray{display1_, display2_}},
        {"leds", QJsonObject{{"green", greenLed_}, {"red", redLed_}}},
        {"relays", QJsonArray{relayJson(relay1_), relayJson(relay2_)}},
        {"beeps", QJsonObject{{"short", shortBeeps_}, {"long", longBeeps_}}},
        {"clock", terminalNow().toString(Qt::ISODate)},
        {"released", released_},
        {"releasedSense", releasedSense()},
        {"urnOpen", urnOpen_},
        {"sensors", QJsonArray{sensors_[0], sensors_[1], sensors_[2]}},
        {"storedTickets", int(stored_.size())},
        {"offlineList", offlineList_.present() ? offlineList_.size(cardDigits()) : -1},
        {"lastBlocks", blocks},
        {"recentCommands", recent},
        {"events", recentEvents},
        {"malformedBlocks", malformedBlocks_},
    };
    // A biometric terminal's fingerprint store: card -> templates held.
    if (bio_) state.insert("templates", bio_->templatesJson());
    return state;
}

}  // namespace zelvar::sim
