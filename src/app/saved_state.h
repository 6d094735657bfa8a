// Saved states of a run, for runs that start there instead of at the beginning: the fuzz
// targets, which would otherwise spend most of each input on the title screen's animations. A
// saved state is a copy of the machine and the moment of its host's clock.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/app.h"
#include "app/machine.h"

struct ProgramState {
  std::optional<Machine> machine;  // none until a state is saved into it
  std::uint64_t clockMicros = 0;
  // Nodes of the PC's block map that a saved state with fewer blocks had no use for, kept for
  // the next save: no part of the state.
  std::vector<decltype(Pc::blocks)::node_type> spareBlocks;
};

// The state once the start-up and the title screen are done, reached on a machine of its own on
// host (a virtual clock, no keys), into a state kept for it as SaveProgramState saves; false,
// and `into` left as it was, when the run ends or restarts before (a refused adapter, mode 7).
bool ProgramStateAfterTitle(const PcConfig& config, Host& host, ProgramState& into);

// The machine's state now, and the clock of its host, into a state kept for it. Its storage is
// used again: saving into the same state over and over allocates only to hold more than it ever
// held, never once for each save.
void SaveProgramState(ProgramState& into, const Machine& m);

// Goes on from that state on `on` (given the state, connected to host, its own main-loop
// observer kept), as the run that made it would have: the birth-date loop first. The host's
// virtual clock is brought to the state's moment. `on`'s storage is used again, as a save uses
// the saved state's.
RunOutcome RunProgramAfterTitle(const ProgramState& state, Machine& on, Host& host);
