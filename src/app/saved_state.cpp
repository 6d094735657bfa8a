#include "app/saved_state.h"

#include <memory>

#include "screens.h"

bool ProgramStateAfterTitle(const PcConfig& config, Host& host, ProgramState& into) {
  const auto machine = std::make_unique<Machine>(config, host);
  try {
    StartUp(*machine);
    TitleScreen(*machine);
  } catch (const ProgramEnd&) {
    return false;
  } catch (const ProgramRestart&) {
    return false;
  }
  SaveProgramState(into, *machine);
  return true;
}

namespace {

// Gives a block map as many nodes as `wanted` before a PC is copied into it, all from the spare
// ones (under keys 0, 1, … of no meaning, all replaced by the copy), and keeps the rest aside.
// The map's copy assignment builds its values afresh in the nodes it finds and frees the nodes
// left over: with exactly as many, it allocates and frees no node.
void MatchBlockNodes(decltype(Pc::blocks)& blocks,
                     std::vector<decltype(Pc::blocks)::node_type>& spare, std::size_t wanted) {
  while (!blocks.empty()) spare.push_back(blocks.extract(blocks.begin()));
  for (std::uint16_t key = 0; key < wanted && !spare.empty(); ++key) {
    spare.back().key() = key;
    blocks.insert(std::move(spare.back()));
    spare.pop_back();
  }
}

}  // namespace

void SaveProgramState(ProgramState& into, const Machine& m) {
  if (into.machine) {
    MatchBlockNodes(into.machine->pc.blocks, into.spareBlocks, m.pc.blocks.size());
    *into.machine = m;
  } else {
    into.machine.emplace(m);
  }
  into.clockMicros = m.pc.host->nowMicros();
}

RunOutcome RunProgramAfterTitle(const ProgramState& state, Machine& on, Host& host) {
  on = *state.machine;
  on.pc.host = &host;
  host.waitUntil(state.clockMicros);
  return RunToTheEnd(on, BirthDateLoop);
}
