// Start-up and video check: the adapter test, the refusal screen, the restart out of the
// monochrome text mode and the preparation of the run.
#include "app/app.h"
#include "app/machine.h"
#include "calc/calc.h"
#include "chart/chart.h"
#include "platform/cp857.h"

namespace {

// The Hercules card toggles bit 7 of its status port with the vertical retrace; the MDA never
// does. Watch for one to two timer ticks.
void TellHerculesFromMda(Pc& pc, int16& adapterClass, int16& monoFlag) {
  const std::uint16_t statusPort = static_cast<std::uint16_t>(pc.bios.crtcPort + 6);
  const std::uint8_t reference = portIn(pc, statusPort) & 0x80;
  monoFlag = 1;
  adapterClass = portPollForTicks(pc, statusPort, 0x80, reference ^ 0x80, 2) ? 2 : 1;
}

std::string_view AdapterText(const Machine& m, int16 adapterClass) {
  switch (adapterClass) {
    case 1: return "MDA ";
    case 2: return "Hercules ";
    case 3: return "CGA ";
    case 4: return "EGA ";
    case 5: return "MCGA ";
    case 6: return "VGA ";
    default: return textOf(m.pc.config.language, TextKey::RefusalUnknown);
  }
}

[[noreturn]] void RefuseAdapter(Machine& m) {
  const Language language = m.pc.config.language;
  consoleClear(m.pc);
  consoleWrite(m.pc, textOf(language, TextKey::RefusalTitle));
  consoleWrite(m.pc, "\r\n");
  consoleWrite(m.pc, "\r\n");
  consoleWrite(m.pc, textOf(language, TextKey::RefusalAdapter));
  consoleWrite(m.pc, AdapterText(m, m.app.adapterClass));
  consoleWrite(m.pc, m.app.monoFlag ? "Monochrome" : "Color");
  consoleWrite(m.pc, "\r\n");
  consoleWrite(m.pc, "\r\n");
  consoleWrite(m.pc, textOf(language, TextKey::RefusalNeed));
  consoleWrite(m.pc, "\r\n");
  consoleWrite(m.pc, "\a");
  programEnd(0);
}

}  // namespace

void GADAPTER(Pc& pc, int16& adapterClass, int16& monoFlag) {
  const DisplayCombination dcc = biosReadDisplayCombination(pc);
  if (dcc.al == 0x1A) {
    const std::uint8_t code = dcc.bl;
    if (code == 1) return TellHerculesFromMda(pc, adapterClass, monoFlag);
    monoFlag = code & 1;
    if (code == 2) {
      adapterClass = 3;
      monoFlag = 0;
    } else if (code == 0 || (code >= 3 && code <= 5)) {
      adapterClass = 4;
    } else if (code >= 6 && code <= 8) {
      adapterClass = 6;
    } else {
      adapterClass = 5;
    }
    return;
  }
  const EgaInformation ega = biosEgaInformation(pc);
  if (ega.bl != 0x10) {
    adapterClass = 4;
    monoFlag = ega.bh;
    return;
  }
  if ((pc.bios.crtcPort & 0xFF) == 0xD4) {
    adapterClass = 3;
    monoFlag = 0;
    return;
  }
  TellHerculesFromMda(pc, adapterClass, monoFlag);
}

void StartUp(Machine& m) {
  GADAPTER(m.pc, m.app.adapterClass, m.app.monoFlag);
  if (m.app.adapterClass < 6) RefuseAdapter(m);
  if (m.pc.bios.videoMode == 7) {
    biosSetMode(m.pc, 2);
    m.pc.bios.videoMode = 2;
    programRestart(m.pc);
  }
  // The calendar tables are constant arrays (calc.h): there is nothing to load for them.
  m.app.creditName = std::string(textOf(m.pc.config.language, TextKey::CreditName));
  const std::string date = dosDate(m.pc);
  m.sequence.currentYear = static_cast<int16>(RoundToEven(TextValue(date.substr(date.size() - 4))));
}
