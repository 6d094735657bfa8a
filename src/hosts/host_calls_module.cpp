// The module's side of the calls between the program and a host module (host_calls.h).
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "hosts/host_calls.h"

// Puts a C++ host behind a table of plain C functions, driven through an untyped pointer. Calls
// other than destroy run inside guardCall, which resets the outcome first and turns a throw into a
// kind and, for a failure, a message that strdup copies here, since the exception's own text dies
// with it.
void failOutcome(ZcOutcome* outcome, const char* message) noexcept {
  *outcome = {.kind = zcFailed, .exitCode = 0, .message = strdup(message)};
}

namespace {

// The pointer must be the Host* that exportHost released; a void* from a derived type's pointer
// might not cast back correctly.
Host& hostOf(void* host) {
  return *static_cast<Host*>(host);
}

const ZcHostCalls kCalls = {
    .destroy = [](void* host) { delete static_cast<Host*>(host); },
    .present = [](void* host, const Pc* pc,
                  ZcOutcome* outcome) { guardCall(outcome, [&] { hostOf(host).present(*pc); }); },
    .readKey =
        [](void* host, Pc* pc, int wait, Key* key, ZcOutcome* outcome) {
          // Stays 0 if readKey throws, leaving *key unwritten, so only the outcome tells a failure
          // from no key.
          int got = 0;
          guardCall(outcome, [&] {
            if (const std::optional<Key> read = hostOf(host).readKey(*pc, wait != 0)) {
              *key = *read;
              got = 1;
            }
          });
          return got;
        },
    .nowMicros =
        [](void* host, ZcOutcome* outcome) {
          std::uint64_t now = 0;
          guardCall(outcome, [&] { now = hostOf(host).nowMicros(); });
          return now;
        },
    .waitUntil =
        [](void* host, std::uint64_t micros, ZcOutcome* outcome) {
          guardCall(outcome, [&] { hostOf(host).waitUntil(micros); });
        },
    .clockIsVirtual =
        [](const void* host, ZcOutcome* outcome) {
          int isVirtual = 0;
          guardCall(outcome,
                    [&] { isVirtual = static_cast<const Host*>(host)->clockIsVirtual() ? 1 : 0; });
          return isVirtual;
        },
    .tone = [](void* host, int hz, int ticks,
               ZcOutcome* outcome) { guardCall(outcome, [&] { hostOf(host).tone(hz, ticks); }); },
    .bell = [](void* host,
               ZcOutcome* outcome) { guardCall(outcome, [&] { hostOf(host).bell(); }); },
    .logEvent =
        [](void* host, const char* line, std::size_t length, ZcOutcome* outcome) {
          guardCall(outcome, [&] { hostOf(host).logEvent(std::string_view(line, length)); });
        },
    .end =
        [](void* host, int hasExitCode, int exitCode, const Pc* pc, ZcOutcome* outcome) {
          guardCall(outcome, [&] {
            // exitCode counts only with the flag: (0, 5) passes nullopt, (1, 0) passes status 0.
            hostOf(host).end(hasExitCode ? std::optional<int>(exitCode) : std::nullopt, *pc);
          });
        },
};

}  // namespace

ZcHost exportHost(std::unique_ptr<Host> host) {
  // Ownership leaves the unique_ptr here, so the host lives until destroy is called.
  return {.host = host.release(), .calls = &kCalls};
}
