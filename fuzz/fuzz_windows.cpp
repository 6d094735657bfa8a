// Arbitrary calls of the window library, with any handle and any argument (sizes past 255,
// positions off the screen, closed handles, too little memory): after every call the window
// table keeps its invariants and nothing is written past a block; the graphics screen, which
// the library never touches, stays as it was.
#include <algorithm>

#include "app/app.h"
#include "fuzz_support.h"
#include "windows/windows.h"

namespace {

class Calls {
 public:
  Calls(FuzzBytes& in, KeyQueue& host) : in_(in), host_(host) {}

  void one() {
    int16 a = 0, b = 0, c = 0;
    std::string s = in_.text(90);
    switch (in_.byte() % 42) {
      case 0: {
        const int16 t = small(), l = small();
        WOPEN(textWindows(), small(), small(), t, l, static_cast<int16>(t + in_.pick(-1, 30)),
              static_cast<int16>(l + in_.pick(-1, 90)), a, b);
        break;
      }
      case 1: {
        int16 vr = any(), vc = any(), t = any(), l = any(), bt = any(), r = any();
        WCREATE(textWindows(), vr, vc, t, l, bt, r, a, b);
        break;
      }
      case 2: WCLOSE(textWindows(), handle()); break;
      case 3: WTOP(textWindows(), handle()); break;
      case 4: WHIDE(textWindows(), handle(), any()); break;
      case 5: WUPDATE(textWindows()); break;
      case 6: WSNOW(textWindows(), any()); break;
      case 7: WMONO(textWindows(), any()); break;
      case 8: WCOLOR(textWindows(), handle(), any(), any()); break;
      case 9: WBORDER(textWindows(), handle(), any(), any(), any()); break;
      case 10: WDEFBORDER(textWindows(), any(), s); break;
      case 11: WSHADOW(textWindows(), handle(), s, any(), any()); break;
      case 12: WTITLE(textWindows(), handle(), s, any(), any()); break;
      case 13: WCLS(textWindows(), handle()); break;
      case 14: WLOCATE(textWindows(), handle(), any(), any()); break;
      case 15: WPRINT(textWindows(), handle(), s); break;
      case 16: WPRINTLN(textWindows(), handle(), s); break;
      case 17: WSCROLL(textWindows(), handle(), any()); break;
      case 18: WINSCHAR(textWindows(), handle()); break;
      case 19: WDELCHAR(textWindows(), handle()); break;
      case 20: WINSLINE(textWindows(), handle()); break;
      case 21: WDELLINE(textWindows(), handle()); break;
      case 22: WCOPY(textWindows(), handle(), handle()); break;
      case 23: WCURSOR(textWindows(), handle(), any()); break;
      case 24: WVIEW(textWindows(), handle(), any(), any()); break;
      case 25: WSIZE(textWindows(), handle(), any(), any()); break;
      case 26: WMOVE(textWindows(), handle(), any(), any()); break;
      case 27: WEXPLODE(textWindows(), handle()); break;
      case 28: WCOLLAPS(textWindows(), handle()); break;
      case 29: WGETTOP(textWindows(), a); break;
      case 30: WGETTITLE(textWindows(), handle(), s, a, b, c); break;
      case 31: WGETSHADOW(textWindows(), handle(), s, a, b); break;
      case 32: WGETBORDER(textWindows(), handle(), a, b, c); break;
      case 33: WGETDEFBORDER(textWindows(), any(), s); break;
      case 34: {
        std::int32_t bytes = 0;
        WMEMSIZE(any(), any(), bytes, a);
        break;
      }
      case 35: WDONE(textWindows()); break;
      case 36: {
        int16 rows = in_.byte() % 2 ? 25 : any(), cols = in_.byte() % 2 ? 80 : any();
        if (windowLibrary().open[0] == 0) WSTART(textWindows(), rows, cols, a);
        break;
      }
      case 37: pc().dosFreeParagraphs = static_cast<std::uint32_t>(in_.pick(0, 0x8000)); break;
      case 38:
        WGETPOS(textWindows(), handle(), a, b);
        WGETVIEW(textWindows(), handle(), a, b);
        WGETSIZE(textWindows(), handle(), a, b);
        WGETVSIZE(textWindows(), handle(), a, b);
        WGETORIGIN(textWindows(), handle(), a, b);
        WGETCOLOR(textWindows(), handle(), a, b);
        WGETCURSOR(textWindows(), handle(), a);
        WGETSCROLL(textWindows(), handle(), a);
        WGETHIDE(textWindows(), handle(), a);
        break;
      case 39: lineInput(s); break;
      case 40: WLOCATE(textWindows(), handle(), small(), small()); break;
      case 41: WSIZE(textWindows(), handle(), small(), small()); break;
    }
  }

 private:
  int16 any() { return in_.interesting(); }
  int16 small() { return static_cast<int16>(in_.pick(0, 40)); }
  int16 handle() { return static_cast<int16>(in_.pick(-2, 17)); }

  void lineInput(std::string& text) {
    host_.keys.clear();
    for (int n = in_.pick(0, 30); n > 0; --n) host_.keys.push_back(anyKey(in_));
    std::string key;
    const int16 h = handle(), maxLength = any();
    WINPUT(textWindows(), h, in_.byte() % 2 ? "" : "0123456789/", "\r", in_.text(3), maxLength,
           text, key);
  }

  FuzzBytes& in_;
  KeyQueue& host_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in(data, size);
  KeyQueue host;
  ResetProgram(PcConfig{}, &host);
  int16 status = -1;
  WINIT(textWindows(), 25, 80, status);
  FUZZ_CHECK(status == 0, "WINIT");
  Calls calls(in, host);
  for (int n = 0; !in.empty() && n < 300; ++n) {
    calls.one();
    const std::string fault = windowTableFault();
    FUZZ_CHECK(fault.empty(), "call " + std::to_string(n) + ": " + fault);
  }
  const auto& fb = pc().frameBuffer;
  FUZZ_CHECK(allBytesAre(fb.data(), fb.size(), 0),
             "the window library drew on the graphics screen");
  WDONE(textWindows());
  FUZZ_CHECK(pc().blocks.empty(), "blocks left after WDONE");
  return 0;
}
