#pragma once

#include <QByteArray>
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
};

// What the simulated module says about itself and how slow it is.
struct BioModuleSetup {
    // Answers with code 0 ("still processing") before each result.
    int processingAnswers = 0;
    // Classic variant: model code and version as two numbers.
    quint8 modelCode = 83;
    quint8 versionMajor = 3;
    quint8 versionMinor = 7;
    // 6xx variant: up to five characters each.
    QString versionText = QStringLiteral("1.2.3");
    QString modelText = QStringLiteral("FS80");
};

// A module that knows the identification requests (version and model) of both variants:
// the request (120 classic, 140 6xx) is acknowledged, and each answer request (220, 240)
// gets "still processing" as often as set up, then the result. Other request types get
// the "unknown request" code; an answer asked for without a request, "invalid request".
class SimBioModule final : public BioModule {
  public:
    explicit SimBioModule(BioModuleSetup setup = {}) : setup_(std::move(setup)) {}
    std::optional<Reply> handle(const ReceivedCommand& command) override;

    const BioModuleSetup& setup() const { return setup_; }

  private:
    QByteArray answer(bool variant6xx);

    BioModuleSetup setup_;
    std::optional<quint8> pending_;  // request type awaiting its answer
    bool pending6xx_ = false;
    quint8 kind_ = 0;  // module kind byte of the last 6xx request
    int processingLeft_ = 0;
};

}  // namespace zelvar::sim
