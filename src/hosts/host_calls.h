// The calls between the program and its host modules, in C. The program carries its own copy
// of the C++ runtime (linked in, for a faster start) and each module uses the shared one: two
// runtimes, so no exception, allocation owned by the other side or C++ object with its own
// code may cross. A module holds its own copy of the platform code it uses; what crosses is
// plain values, the emulated PC read in place (the same layout on both sides, built together),
// and an outcome that says how each call ended, which the program's side turns back into the
// exception the module threw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "platform/host.h"
#include "platform/platform.h"

extern "C" {

// How a call ended: it returned, the program ends (ProgramEnd with exitCode), or it failed
// (std::runtime_error with message: allocated with malloc by the module, freed by the program;
// null when even that could not be allocated).
enum ZcOutcomeKind { zcReturned = 0, zcProgramEnds = 1, zcFailed = 2 };
struct ZcOutcome {
  int kind;
  int exitCode;
  char* message;
};

// A host made by a module: its state and its calls, each the Host call of the same name.
struct ZcHostCalls {
  void (*destroy)(void* host);
  void (*present)(void* host, const Pc* pc, ZcOutcome* outcome);
  int (*readKey)(void* host, Pc* pc, int wait, Key* key, ZcOutcome* outcome);  // 1: a key
  std::uint64_t (*nowMicros)(void* host, ZcOutcome* outcome);
  void (*waitUntil)(void* host, std::uint64_t micros, ZcOutcome* outcome);
  int (*clockIsVirtual)(const void* host, ZcOutcome* outcome);
  void (*tone)(void* host, int hz, int ticks, ZcOutcome* outcome);
  void (*bell)(void* host, ZcOutcome* outcome);
  void (*logEvent)(void* host, const char* line, std::size_t length, ZcOutcome* outcome);
  void (*end)(void* host, int hasExitCode, int exitCode, const Pc* pc, ZcOutcome* outcome);
};
struct ZcHost {
  void* host;
  const ZcHostCalls* calls;
};

struct ZcTerminalOptions {
  const char* graphics;
};
struct ZcWindowOptions {
  int scale;
  int fullscreen;
};

// The modules' entries. Each fills host (or text, allocated with malloc; terminal: whether
// there was a terminal to ask) when outcome says it returned.
void zcOpenTerminalHost(const ZcTerminalOptions* options, ZcHost* host, ZcOutcome* outcome);
void zcTerminalInfo(const ZcTerminalOptions* options, char** text, int* terminal,
                    ZcOutcome* outcome);
void zcOpenWindowHost(const ZcWindowOptions* options, ZcHost* host, ZcOutcome* outcome);
}

// The module's side: a host handed over as its C calls (host_calls_module.cpp); the outcome
// of running f, which catches everything f throws.
ZcHost exportHost(std::unique_ptr<Host> host);
void failOutcome(ZcOutcome* outcome, const char* message) noexcept;
template <class F>
void guardCall(ZcOutcome* outcome, F&& f) noexcept {
  *outcome = {.kind = zcReturned, .exitCode = 0, .message = nullptr};
  try {
    f();
  } catch (const ProgramEnd& end) {
    *outcome = {.kind = zcProgramEnds, .exitCode = end.exitCode, .message = nullptr};
  } catch (const std::exception& error) {
    failOutcome(outcome, error.what());
  } catch (...) {
    failOutcome(outcome, "konak bilinmeyen bir hatayla durdu");
  }
}

// The program's side (host_modules.cpp): the module's host as a Host, whose calls throw again
// what the module's threw; throwOutcome throws what an outcome says, if anything.
std::unique_ptr<Host> importHost(ZcHost host);
void throwOutcome(ZcOutcome& outcome);
