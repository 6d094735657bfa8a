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
        WOPEN(small(), small(), t, l, static_cast<int16>(t + in_.pick(-1, 30)),
              static_cast<int16>(l + in_.pick(-1, 90)), a, b);
        break;
      }
      case 1: {
        int16 vr = any(), vc = any(), t = any(), l = any(), bt = any(), r = any();
        WCREATE(vr, vc, t, l, bt, r, a, b);
        break;
      }
      case 2: WCLOSE(handle()); break;
      case 3: WTOP(handle()); break;
      case 4: WHIDE(handle(), any()); break;
      case 5: WUPDATE(); break;
      case 6: WSNOW(any()); break;
      case 7: WMONO(any()); break;
      case 8: WCOLOR(handle(), any(), any()); break;
      case 9: WBORDER(handle(), any(), any(), any()); break;
      case 10: WDEFBORDER(any(), s); break;
      case 11: WSHADOW(handle(), s, any(), any()); break;
      case 12: WTITLE(handle(), s, any(), any()); break;
      case 13: WCLS(handle()); break;
      case 14: WLOCATE(handle(), any(), any()); break;
      case 15: WPRINT(handle(), s); break;
      case 16: WPRINTLN(handle(), s); break;
      case 17: WSCROLL(handle(), any()); break;
      case 18: WINSCHAR(handle()); break;
      case 19: WDELCHAR(handle()); break;
      case 20: WINSLINE(handle()); break;
      case 21: WDELLINE(handle()); break;
      case 22: WCOPY(handle(), handle()); break;
      case 23: WCURSOR(handle(), any()); break;
      case 24: WVIEW(handle(), any(), any()); break;
      case 25: WSIZE(handle(), any(), any()); break;
      case 26: WMOVE(handle(), any(), any()); break;
      case 27: WEXPLODE(handle()); break;
      case 28: WCOLLAPS(handle()); break;
      case 29: WGETTOP(a); break;
      case 30: WGETTITLE(handle(), s, a, b, c); break;
      case 31: WGETSHADOW(handle(), s, a, b); break;
      case 32: WGETBORDER(handle(), a, b, c); break;
      case 33: WGETDEFBORDER(any(), s); break;
      case 34: {
        std::int32_t bytes = 0;
        WMEMSIZE(any(), any(), bytes, a);
        break;
      }
      case 35: WDONE(); break;
      case 36: {
        int16 rows = in_.byte() % 2 ? 25 : any(), cols = in_.byte() % 2 ? 80 : any();
        if (windowLibrary().open[0] == 0) WSTART(rows, cols, a);
        break;
      }
      case 37: pc().dosFreeParagraphs = static_cast<std::uint32_t>(in_.pick(0, 0x8000)); break;
      case 38:
        WGETPOS(handle(), a, b);
        WGETVIEW(handle(), a, b);
        WGETSIZE(handle(), a, b);
        WGETVSIZE(handle(), a, b);
        WGETORIGIN(handle(), a, b);
        WGETCOLOR(handle(), a, b);
        WGETCURSOR(handle(), a);
        WGETSCROLL(handle(), a);
        WGETHIDE(handle(), a);
        break;
      case 39: lineInput(s); break;
      case 40: WLOCATE(handle(), small(), small()); break;
      case 41: WSIZE(handle(), small(), small()); break;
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
    WINPUT(h, in_.byte() % 2 ? "" : "0123456789/", "\r", in_.text(3), maxLength, text, key);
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
  WINIT(25, 80, status);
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
  WDONE();
  FUZZ_CHECK(pc().blocks.empty(), "blocks left after WDONE");
  return 0;
}
