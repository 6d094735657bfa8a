// Arbitrary calls of the window library, with any handle and any argument (sizes past 255,
// positions off the screen, closed handles, too little memory): after every call the window
// table keeps its invariants and nothing is written past a block; the graphics screen, which
// the library never touches, stays as it was.
#include <algorithm>
#include <memory>

#include "fuzz_support.h"
#include "windows/windows.h"

namespace {

// Turns the fuzz input into library calls: each one() takes a text, a selector byte and then the
// arguments of the chosen case from it. The object keeps no record of what it did; the state
// carried from call to call lies in the PC and the window library, which the entry function checks
// after each one().
class Calls {
 public:
  Calls(const TextWindows& on, FuzzBytes& in, KeyQueue& host) : tw(on), in_(in), host_(host) {}

  void one() {
    int16 a = 0, b = 0, c = 0;
    // Drawn before the case is chosen, so every call takes its text from the input first, even a
    // case that has no use for it.
    std::string s = in_.text(90);
    // The divisor must equal the number of cases: byte 83 gives 41, the last one, and byte 84
    // gives 0 again. A case added without raising it would never run.
    switch (in_.byte() % 42) {
      case 0: {
        // Top and left are drawn first because bottom and right are built on them: with t = 10 and
        // a pick of -1 the bottom is 9, one row above the top.
        const int16 t = small(), l = small();
        WOPEN(tw, small(), small(), t, l, static_cast<int16>(t + in_.pick(-1, 30)),
              static_cast<int16>(l + in_.pick(-1, 90)), a, b);
        break;
      }
      case 1: {
        int16 vr = any(), vc = any(), t = any(), l = any(), bt = any(), r = any();
        WCREATE(tw, vr, vc, t, l, bt, r, a, b);
        break;
      }
      case 2: WCLOSE(tw, handle()); break;
      case 3: WTOP(tw, handle()); break;
      case 4: WHIDE(tw, handle(), any()); break;
      case 5: WUPDATE(tw); break;
      case 6: WSNOW(tw, any()); break;
      case 7: WMONO(tw, any()); break;
      case 8: WCOLOR(tw, handle(), any(), any()); break;
      case 9: WBORDER(tw, handle(), any(), any(), any()); break;
      case 10: WDEFBORDER(tw, any(), s); break;
      case 11: WSHADOW(tw, handle(), s, any(), any()); break;
      case 12: WTITLE(tw, handle(), s, any(), any()); break;
      case 13: WCLS(tw, handle()); break;
      case 14: WLOCATE(tw, handle(), any(), any()); break;
      case 15: WPRINT(tw, handle(), s); break;
      case 16: WPRINTLN(tw, handle(), s); break;
      case 17: WSCROLL(tw, handle(), any()); break;
      case 18: WINSCHAR(tw, handle()); break;
      case 19: WDELCHAR(tw, handle()); break;
      case 20: WINSLINE(tw, handle()); break;
      case 21: WDELLINE(tw, handle()); break;
      case 22: WCOPY(tw, handle(), handle()); break;
      case 23: WCURSOR(tw, handle(), any()); break;
      case 24: WVIEW(tw, handle(), any(), any()); break;
      case 25: WSIZE(tw, handle(), any(), any()); break;
      case 26: WMOVE(tw, handle(), any(), any()); break;
      case 27: WEXPLODE(tw, handle()); break;
      case 28: WCOLLAPS(tw, handle()); break;
      case 29: WGETTOP(tw, a); break;
      case 30: WGETTITLE(tw, handle(), s, a, b, c); break;
      case 31: WGETSHADOW(tw, handle(), s, a, b); break;
      case 32: WGETBORDER(tw, handle(), a, b, c); break;
      case 33: WGETDEFBORDER(tw, any(), s); break;
      case 34: {
        std::int32_t bytes = 0;
        WMEMSIZE(any(), any(), bytes, a);
        break;
      }
      case 35: WDONE(tw); break;
      case 36: {
        // An odd byte gives the ordinary 25 by 80 screen, so about half the draws of each size are
        // plausible and the rest are arbitrary.
        int16 rows = in_.byte() % 2 ? 25 : any(), cols = in_.byte() % 2 ? 80 : any();
        // The sizes are already drawn by now, so the input is used up alike whether the start is
        // tried or not.
        if (tw.library.open[0] == 0) WSTART(tw, rows, cols, a);
        break;
      }
      // Paragraphs are 16 bytes: 0x8000 of them are 512 KB, and 0 leaves nothing to allocate from.
      // The value stays in force for the calls that follow.
      case 37: tw.pc.dosFreeParagraphs = static_cast<std::uint32_t>(in_.pick(0, 0x8000)); break;
      case 38:
        WGETPOS(tw, handle(), a, b);
        WGETVIEW(tw, handle(), a, b);
        WGETSIZE(tw, handle(), a, b);
        WGETVSIZE(tw, handle(), a, b);
        WGETORIGIN(tw, handle(), a, b);
        WGETCOLOR(tw, handle(), a, b);
        WGETCURSOR(tw, handle(), a);
        WGETSCROLL(tw, handle(), a);
        WGETHIDE(tw, handle(), a);
        break;
      case 39: lineInput(s); break;
      // The same calls as cases 14 and 25, but with values of 0 to 40, which fall inside a real
      // window far more often than arbitrary ones.
      case 40: WLOCATE(tw, handle(), small(), small()); break;
      case 41: WSIZE(tw, handle(), small(), small()); break;
    }
  }

 private:
  int16 any() { return in_.interesting(); }
  int16 small() { return static_cast<int16>(in_.pick(0, 40)); }
  // A narrow range, so that successive calls often meet the same window; the negative values can
  // name none.
  int16 handle() { return static_cast<int16>(in_.pick(-2, 17)); }

  // Keys left by an earlier call are dropped first. The field starts with the random text, which
  // may well be longer than maxLength.
  void lineInput(std::string& text) {
    host_.keys.clear();
    for (int n = in_.pick(0, 30); n > 0; --n) host_.keys.push_back(anyKey(in_));
    std::string key;
    const int16 h = handle(), maxLength = any();
    WINPUT(tw, h, in_.byte() % 2 ? "" : "0123456789/", "\r", in_.text(3), maxLength, text, key);
  }

  TextWindows tw;  // what the calls run on
  // Both are held by reference: the entry function owns them and must keep them alive longer than
  // this object.
  FuzzBytes& in_;
  KeyQueue& host_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in(data, size);
  KeyQueue host;
  const auto pc = std::make_unique<Pc>(PcConfig{}, host);  // on the heap: the frame is large
  WindowLibrary library;
  const TextWindows tw{*pc, library};
  // Starts as a failure, so a WINIT that never sets the status is caught too.
  int16 status = -1;
  WINIT(tw, 25, 80, status);
  FUZZ_CHECK(status == 0, "WINIT");
  Calls calls(tw, in, host);
  // Ends with the input or after 300 calls, which bounds the time one input can take.
  for (int n = 0; !in.empty() && n < 300; ++n) {
    calls.one();
    // Looked at after each call, so the message names the very call that broke the table.
    const std::string fault = windowTableFault(tw.pc, tw.library);
    FUZZ_CHECK(fault.empty(), "call " + std::to_string(n) + ": " + fault);
  }
  const auto& fb = tw.pc.frameBuffer;
  FUZZ_CHECK(allBytesAre(fb.data(), fb.size(), 0),
             "the window library drew on the graphics screen");
  // An input may already have called WDONE through case 35; the block map must come out empty
  // after a repeated call as well.
  WDONE(tw);
  FUZZ_CHECK(tw.pc.blocks.empty(), "blocks left after WDONE");
  return 0;
}
