// The signals whose default action ends the process, for the hosts that must end on each of
// them their own way: the terminal host gives the terminal back first, and both interactive
// hosts end with 128 + the signal, as the command line promises, where the default action
// would leave the terminal raw on the alternate screen and the parent a bare signal.
#pragma once

#include <csignal>

enum class SignalEnd {
  // Asked from outside or a limit reached: the process exits with 128 + the signal.
  Exit,
  // The program's own fault: raised again once what was taken is given back, so that it ends
  // the process as the fault would (a core where cores are kept, the parent told the signal).
  Fault,
};

struct EndSignal {
  int signal;
  SignalEnd end;
};

inline constexpr EndSignal kEndSignals[] = {
    {SIGHUP, SignalEnd::Exit},   {SIGINT, SignalEnd::Exit},   {SIGQUIT, SignalEnd::Exit},
    {SIGTERM, SignalEnd::Exit},  {SIGUSR1, SignalEnd::Exit},  {SIGUSR2, SignalEnd::Exit},
    {SIGPIPE, SignalEnd::Exit},  {SIGALRM, SignalEnd::Exit},  {SIGVTALRM, SignalEnd::Exit},
    {SIGPROF, SignalEnd::Exit},  {SIGXCPU, SignalEnd::Exit},  {SIGXFSZ, SignalEnd::Exit},
    {SIGPOLL, SignalEnd::Exit},  {SIGPWR, SignalEnd::Exit},   {SIGSTKFLT, SignalEnd::Exit},
    {SIGSEGV, SignalEnd::Fault}, {SIGBUS, SignalEnd::Fault},  {SIGFPE, SignalEnd::Fault},
    {SIGILL, SignalEnd::Fault},  {SIGABRT, SignalEnd::Fault}, {SIGTRAP, SignalEnd::Fault},
    {SIGSYS, SignalEnd::Fault},
};

// Each of kEndSignals, then the real-time signals, which end the process too and are known
// only at run time (the C library keeps the first few for itself).
template <typename Action>
void forEachEndSignal(Action action) {
  for (const EndSignal& s : kEndSignals) action(s.signal, s.end);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) action(s, SignalEnd::Exit);
}
