#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <optional>

namespace zelvar::sim {

struct ReceivedCommand;
struct Reply;

// The fingerprint module of a Vexa Bio terminal. The terminal hands it every command it
// does not know itself; the module answers the ones it knows (nullopt: not its command).
// Without a module, such commands are refused.
class BioModule {
  public:
    virtual ~BioModule() = default;
    virtual std::optional<Reply> handle(const ReceivedCommand& command) = 0;
    // What the module holds, for the terminal's state: card -> number of templates.
    virtual QJsonObject templatesJson() const { return {}; }
};

// What the simulated module says about itself and how slow it is.
struct BioModuleSetup {
    // Answers with code 0 ("still processing") before each result.
    int processingAnswers = 0;
    // Classic variant: model code and version as two numbers. Model 83 (MDB5360) is a
    // light module: its emulado records carry an 8-digit card.
    quint8 modelCode = 83;
    quint8 versionMajor = 3;
    quint8 versionMinor = 7;
    // 6xx variant: up to five characters each.
    QString versionText = QStringLiteral("1.2.3");
    QString modelText = QStringLiteral("FS80");
    // Users the module can hold; one more gets "database full".
    int capacity = 3000;
    // Cards per packet of the user list.
    int cardsPerPacket = 20;
};

// A module that knows, in both variants (requests 120 classic and 140 6xx, answers asked
// for with 220 and 240):
// - the identification requests (version and model);
// - template records sent to it (121 emulado, 131 LN or LC): stored under their card,
//   replacing what the card had;
// - the upload of the template of a finger on the terminal's sensor (223);
// - deleting a card's templates, the user list packet by packet (fetched with 222) and one
//   card's record (fetched with 221 or 231), returned as it was stored.
// Each answer request gets "still processing" as often as set up, then the result. Other
// request types get the "unknown request" code; an answer asked for without a request,
// "invalid request".
class SimBioModule final : public BioModule {
  public:
    explicit SimBioModule(BioModuleSetup setup = {}) : setup_(std::move(setup)) {}
    std::optional<Reply> handle(const ReceivedCommand& command) override;
    QJsonObject templatesJson() const override;

    const BioModuleSetup& setup() const { return setup_; }

    // One stored user: the record as it came and how many templates it carries (a module
    // may hold one finger of a user: an LN or LC record that ends after its first template,
    // a size table that names one, or an empty place of zero bytes).
    struct Stored {
        QByteArray record;
        int templates = 0;
    };
    // The users held, by card without leading zeros.
    const QMap<QString, Stored>& stored() const { return stored_; }
    // Stores a record as if it had been sent or enrolled on the terminal (false when it is
    // no template record): 844-byte emulado, LN of 472 or 876 bytes, LC of 570 (one
    // template) or 1072.
    bool storeRecord(quint8 comando, const QByteArray& record);

  private:
    // A result waiting for its answer request: the code and the bytes after it; `any`
    // answers in either variant (a template record says nothing of the variant).
    void expect(quint8 code, QByteArray extra, std::optional<bool> variant6xx);
    QByteArray answer(bool variant6xx);
    void request(quint8 type, const QByteArray& args, bool variant6xx);
    quint8 includeRecord(quint8 comando, const QByteArray& record);
    QByteArray listPacket(int number, bool variant6xx) const;
    int lastPacket() const;

    BioModuleSetup setup_;
    bool pending_ = false;
    quint8 pendingCode_ = 0;
    QByteArray pendingExtra_;
    std::optional<bool> pending6xx_;
    quint8 kind_ = 0;  // module kind byte of the last 6xx request
    int processingLeft_ = 0;
    QMap<QString, Stored> stored_;
    QByteArray fetchList_;      // what 222 returns
    QByteArray fetchTemplate_;  // what 221 and 231 return
};

}  // namespace zelvar::sim
