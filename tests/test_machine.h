// A fixture that makes each test a machine of its own on its own host: the PC and every
// library's state as a fresh process has them, so that no test sees what another left. The
// cases reach it by the names the operations' handles are made from.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/machine.h"
#include "recording_host.h"

template <typename HostType = RecordingHost>
class MachineTest : public ::testing::Test {
 protected:
  // A fresh machine on config, in place of the one the test had.
  void powerOn(const PcConfig& config) { machine = std::make_unique<Machine>(config, host); }

  Pc& pc() { return machine->pc; }
  const Pc& pc() const { return machine->pc; }
  VgaState& vga() { return machine->vga; }
  const VgaState& vga() const { return machine->vga; }
  WindowLibrary& windowLibrary() { return machine->windows; }
  const WindowLibrary& windowLibrary() const { return machine->windows; }
  ChartState& chart() { return machine->chartState; }
  ChartSequence& chartSequence() { return machine->sequence; }
  Graphics graphics() { return machine->graphics(); }
  TextWindows textWindows() { return machine->textWindows(); }
  Chart chartScreen() { return machine->chart(); }

  HostType host;
  std::unique_ptr<Machine> machine = std::make_unique<Machine>(PcConfig{}, host);
};
