#pragma once

#include <QList>
#include <array>
#include <functional>

#include "common/clock.h"
#include "machine/step_context.h"
#include "protocol/constantes.h"
#include "protocol/estados.h"

namespace zelvar {

class TVexa;

// One step: runs once per visit of a terminal in the state it is registered for.
using Step = std::function<void(StepContext&)>;

// When a terminal in a state needs its next visit: the tick second, given now in tick
// seconds (`agora`) and as a date-time (`agoraData`). kNeverVisit (visit_schedule.h): only
// an event or a request wakes it.
using Deadline = double (*)(const TVexa& v, double agora, TDateTime agoraData);

// What entering a state resets, done by the state door whenever a change names the state.
struct EntryResets {
    // The count of refused sends starts again (the state's own sends are counted afresh).
    bool retryCounter = false;
    // The keep-alive's wait starts again from now (TempoInicialPingOnLine).
    bool keepAliveTimer = false;
    // The state's own wait starts from now (tempoAguardaComando).
    bool commandClock = false;
};

// Everything the machine knows of a state, in one place: the step a visit runs, when the
// next visit falls due (null: the default revisit, kRevisitaPadraoSegundos), and what
// entering it resets.
struct StateDescription {
    Step step;
    Deadline deadline = nullptr;
    EntryResets onEntry = {};
};

// The description of each state number. States without a step run nothing: the terminal
// stays in them until an event or a command changes its state.
class StepTable {
  public:
    // Describes `estado` whole; numbers outside 0..ESTADO_COUNT-1 are ignored.
    void describe(quint8 estado, StateDescription descricao);
    // Sets (or replaces) only the step of `estado`: its deadline and entry stay as
    // described (in this table, else in the standard one).
    void registrar(quint8 estado, Step passo);
    // `estado` is a number the machine never enters (a kind of job held as a state value,
    // a number the terminals no longer use): having no step is no fault.
    void neverEntered(quint8 estado);

    bool temPasso(quint8 estado) const;
    // Runs the step of `estado`; false when that state has none.
    bool executar(quint8 estado, StepContext& ctx) const;
    // The deadline of `estado` here, else the standard one (null: the default revisit).
    Deadline deadline(quint8 estado) const;

    // A table that describes the whole machine (defaultStepTable) is checked before
    // communication starts; tables that tests build from a few steps are not.
    void setComplete(bool completa) { completa_ = completa; }
    bool complete() const { return completa_; }
    // States the machine may enter that have no step: a terminal sent there would wait for
    // good. Empty for a sound table.
    QList<Estado> enteredWithoutStep() const;

    // The standard description of every state, built once: what the state door applies on
    // entry, and the deadlines of tables that describe only steps.
    static const StepTable& standard();
    const StateDescription& description(quint8 estado) const;

  private:
    std::array<StateDescription, ESTADO_COUNT> estados_{};
    std::array<bool, ESTADO_COUNT> semEntrada_{};
    bool completa_ = false;
};

// Registration of the states, one function per concern.
// Connection lifecycle: 0, 10, 11, 12, 21 and 6.
void registerConnectionSteps(StepTable& tabela);
// Firmware identification and the clock: 22, 23 and 3.
void registerFirmwareSteps(StepTable& tabela);

// A table with every group registered; what the driver uses.
StepTable defaultStepTable();

}  // namespace zelvar
