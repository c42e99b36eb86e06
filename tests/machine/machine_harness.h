/*
 * Sets up a complete driver without network, database or screen, for tests that decide when a pass
 * runs and what time it is. The test raises events on the link, calls runOnePass() on the driver
 * and reads what the recording objects kept. Rows and settings are read when communication starts,
 * so they must be filled in before start().
 */
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

#include "common/clock.h"
#include "common/event_log.h"
#include "link/fake_vexa_interface.h"
#include "machine/driver.h"
#include "recording_database.h"
#include "support/event_loop.h"
#include "ui/headless_ui.h"

namespace zelvar::test {

// Rows given by the test instead of the database.
class MemoryTerminalSource final : public TerminalSource {
  public:
    // Hands out a copy, so a later change to configs has no effect until the settings are read
    // again.
    bool lerConfigs(GeneralSettings& c, QString*) override {
        c = configs;
        return true;
    }
    bool lerTerminais(QList<TerminalRow>& l, QString*) override {
        l = linhas;
        return true;
    }
    GeneralSettings configs;
    QList<TerminalRow> linhas;
};

inline TerminalRow linhaTerminal(int numero, const QString& modelo = QStringLiteral("Orbita")) {
    TerminalRow linha;
    linha.codTerminal = numero;
    linha.modeloTerminal = modelo;
    linha.acionamentoLeitor1 = 1;
    return linha;
}

// The driver over the fake link, with a manual clock; the test drives it pass by pass.
struct FakeMachine {
    explicit FakeMachine(
        QList<TerminalRow> linhas, StepTable passos = [] {
            StepTable t;
            registerConnectionSteps(t);
            registerFirmwareSteps(t);
            return t;
        }()) {
        // The application object must exist before the driver, whose loop start is queued and
        // needs an event loop to run.
        ensureApp();
        fonte.linhas = std::move(linhas);
        driver = std::make_unique<MachineDriver>(link, dm, fonte, ui, log, DriverHooks{},
                                                 std::move(passos), false);
    }
    // Starts communication and lets the queued start of the loop run.
    void start() {
        driver->IniciaComunicacao();
        waitFor([this] { return driver->loopAtivo(); }, 1000);
    }
    // The terminal must be in the roster, so call this only after start() and with a number from
    // the given rows.
    TVexa& vexa(int numero) { return *driver->roster().getVexaPorID(numero); }
    int probes(int numero) const {
        int n = 0;
        for (const auto& r : link.callsFor(numero))
            if (r.call == FakeVexaInterface::Call::ReceiveData &&
                r.comando == CMD::CMD_RECEBER_HORARIOS_SEGUNDOS)
                ++n;
        return n;
    }

    ManualClock relogio;
    ScopedClock escopo{relogio};
    FakeVexaInterface link;
    RecordingDatabase dm;
    MemoryTerminalSource fonte;
    HeadlessUi ui;
    EventLog log{100};
    // Declared last so that it is destroyed first, while the clock, link, database and log that it
    // works with still exist.
    std::unique_ptr<MachineDriver> driver;
};

}  // namespace zelvar::test
