#include "hosts/window_system.h"

#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "hosts/end_signals.h"

#if ZC_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace {

// What Xlib's handlers see. They run inside Xlib calls that SDL makes on this thread.
struct XWatch {
  Window window = 0;  // the program's window, once it exists
  bool gone = false;  // the window was destroyed under the program
  bool failed = false, reported = false;
  unsigned char errorCode = 0, requestCode = 0;
  Display* display = nullptr;
  // Drawing in the window without SDL: its connection, and the window's pixel layout.
  Display* connection = nullptr;
  GC gc = nullptr;
  Visual* visual = nullptr;
  int depth = 0;
};

struct Saved {
  bool taken = false;
  std::array<struct sigaction, NSIG> signals = {};  // by signal number, the ones taken
  SDL_LogOutputFunction log = nullptr;
  void* logData = nullptr;
  XErrorHandler xError = nullptr;
  XIOErrorHandler xConnection = nullptr;
  bool connectionWatched = false;
};

XWatch theWatch;
Saved theSaved;

extern "C" void endOnSignal(int signal) {
  _exit(128 + signal);
}

bool isWindowGoneError(const XErrorEvent& error) {
  return (error.error_code == BadWindow || error.error_code == BadDrawable) &&
         theWatch.window != 0 && error.resourceid == theWatch.window;
}

// Once the window is gone, every request still naming it (and its surface) fails: all of that
// is the same news.
extern "C" int onXError(Display* display, XErrorEvent* error) {
  if (theWatch.gone || isWindowGoneError(*error)) {
    theWatch.gone = true;
    return 0;
  }
  if (!theWatch.failed) {
    theWatch.failed = true;
    theWatch.errorCode = error->error_code;
    theWatch.requestCode = error->request_code;
    theWatch.display = display;
  }
  return 0;
}

// Xlib ends the process after this handler in any case; the connection is unusable, so the line
// is written here and the process ends with it.
extern "C" int onXConnectionLost(Display* display) {
  char line[256];
  const char* name = display ? DisplayString(display) : nullptr;
  const int length = std::snprintf(line, sizeof line, "zamancark: ekran bağlantısı koptu (%s)\n",
                                   name && *name ? name : "X");
  if (length > 0) {
    const ssize_t ignored = ::write(STDERR_FILENO, line, static_cast<std::size_t>(length));
    static_cast<void>(ignored);  // nothing else could be said
  }
  _exit(1);
}

#if ZC_HAVE_ALSA
extern "C" void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
#endif

extern "C" void quietSdlLog(void*, int, SDL_LogPriority, const char*) {}

// Every signal that would end the process from outside ends it with 128 + the signal. The
// program's faults keep their default action: nothing of the window outlives the process.
void takeSignals() {
  forEachEndSignal([](int signal, SignalEnd end) {
    if (end != SignalEnd::Exit) return;
    struct sigaction action {};
    action.sa_handler = endOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, &theSaved.signals[signal]);
  });
}

void giveBackSignals() {
  forEachEndSignal([](int signal, SignalEnd end) {
    if (end == SignalEnd::Exit) sigaction(signal, &theSaved.signals[signal], nullptr);
  });
}

bool isSoundServer(std::string_view driver) {
  return driver == "pulseaudio" || driver == "pipewire";
}

// Drivers that SDL uses only when asked for by name: they play nothing.
bool isStandIn(std::string_view driver) {
  return driver == "dummy" || driver == "disk";
}

// SDL's drivers of one kind in the order it tries them, but those left out, as the
// comma-separated list its hints take.
template <typename LeftOut>
std::string driversBut(int count, const char* (*nameOf)(int), LeftOut leftOut) {
  std::string drivers;
  for (int i = 0; i < count; ++i) {
    const std::string_view driver = nameOf(i);
    if (leftOut(driver)) continue;
    if (!drivers.empty()) drivers += ',';
    drivers += driver;
  }
  return drivers;
}

void offerOnly(const char* hint, const std::optional<std::string>& drivers, const char* none) {
  if (!drivers || SDL_getenv(hint)) return;  // SDL chooses, or the user has chosen
  // An empty list would let SDL choose from all again.
  SDL_SetHint(hint, drivers->empty() ? none : drivers->c_str());
}

}  // namespace

bool usableRuntimeFolder(const char* folder) {
  if (!folder || folder[0] != '/') return false;
  struct stat info {};
  return ::stat(folder, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

std::optional<std::string> quietAudioDrivers(const char* runtimeFolder, const char* pulseServer) {
  // Without the variable the clients look elsewhere, quietly; with a server named they need
  // no folder.
  if (!runtimeFolder || (pulseServer && *pulseServer) || usableRuntimeFolder(runtimeFolder)) {
    return std::nullopt;
  }
  return driversBut(SDL_GetNumAudioDrivers(), SDL_GetAudioDriver, [](std::string_view driver) {
    return isSoundServer(driver) || isStandIn(driver);
  });
}

std::optional<std::string> quietVideoDrivers(const char* runtimeFolder, const char* waylandDisplay,
                                             const char* waylandSocket) {
  // The Wayland client finds its server by a socket it was given, an absolute path, or a name
  // in the runtime folder; only the last needs the folder.
  const bool findsServer = (waylandSocket && *waylandSocket) ||
                           (waylandDisplay && waylandDisplay[0] == '/') ||
                           usableRuntimeFolder(runtimeFolder);
  if (findsServer) return std::nullopt;
  return driversBut(SDL_GetNumVideoDrivers(), SDL_GetVideoDriver,
                    [](std::string_view driver) { return driver == "wayland"; });
}

void takeOverProcess() {
  if (theSaved.taken) return;
  theSaved.taken = true;
  theWatch = XWatch{};
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_LogGetOutputFunction(&theSaved.log, &theSaved.logData);
  SDL_LogSetOutputFunction(quietSdlLog, nullptr);
  takeSignals();
  // Installed before SDL opens the display: SDL's own handler (which restores the desktop's
  // video mode) hands each error on to this one.
  theSaved.xError = XSetErrorHandler(onXError);
#if ZC_HAVE_ALSA
  snd_lib_error_set_handler(quietAlsa);
#endif
  const char* runtimeFolder = SDL_getenv("XDG_RUNTIME_DIR");
  offerOnly(
      SDL_HINT_VIDEODRIVER,
      quietVideoDrivers(runtimeFolder, SDL_getenv("WAYLAND_DISPLAY"), SDL_getenv("WAYLAND_SOCKET")),
      "x11");
  offerOnly(SDL_HINT_AUDIODRIVER, quietAudioDrivers(runtimeFolder, SDL_getenv("PULSE_SERVER")),
            "dummy");
}

void watchWindow(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  theWatch.window = info.info.x11.window;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(info.info.x11.display, theWatch.window, &attributes) != 0) {
    theWatch.connection = info.info.x11.display;
    theWatch.visual = attributes.visual;
    theWatch.depth = attributes.depth;
    theWatch.gc = XCreateGC(theWatch.connection, theWatch.window, 0, nullptr);
  }
  if (!theSaved.connectionWatched) {
    theSaved.xConnection = XSetIOErrorHandler(onXConnectionLost);
    theSaved.connectionWatched = true;
  }
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void giveBackProcess() {
  if (!theSaved.taken) return;
  if (theSaved.connectionWatched) XSetIOErrorHandler(theSaved.xConnection);
  XSetErrorHandler(theSaved.xError);
#if ZC_HAVE_ALSA
  snd_lib_error_set_handler(nullptr);
#endif
  giveBackSignals();
  SDL_LogSetOutputFunction(theSaved.log, theSaved.logData);
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  SDL_ResetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
  theSaved = Saved{};
  theWatch = XWatch{};
}

void forgetWindow() {
  if (theWatch.gc) XFreeGC(theWatch.connection, theWatch.gc);
  theWatch.gc = nullptr;
  theWatch.connection = nullptr;
}

bool sendWithoutWaiting(SDL_Surface* surface, const SDL_Rect& rect) {
  if (!theWatch.gc || theWatch.gone || !surface || !surface->pixels) return false;
  const SDL_PixelFormat& format = *surface->format;
  // The image's description only: the pixels stay the surface's.
  XImage* image = XCreateImage(
      theWatch.connection, theWatch.visual, static_cast<unsigned>(theWatch.depth), ZPixmap, 0,
      static_cast<char*>(surface->pixels), static_cast<unsigned>(surface->w),
      static_cast<unsigned>(surface->h), 32, surface->pitch);
  if (!image) return false;
  const bool sameLayout = image->bits_per_pixel == format.BitsPerPixel &&
                          image->red_mask == format.Rmask && image->green_mask == format.Gmask &&
                          image->blue_mask == format.Bmask;
  if (sameLayout) {
    // Errors come to the handler as any other X error does, at a later call.
    XPutImage(theWatch.connection, theWatch.window, theWatch.gc, image, rect.x, rect.y, rect.x,
              rect.y, static_cast<unsigned>(rect.w), static_cast<unsigned>(rect.h));
    XFlush(theWatch.connection);
  }
  image->data = nullptr;
  XDestroyImage(image);
  return sameLayout;
}

bool windowDestroyedBy(const SDL_Event& event) {
  if (event.type != SDL_SYSWMEVENT || !event.syswm.msg ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11) {
    return false;
  }
  const XEvent& x = event.syswm.msg->msg.x11.event;
  if (x.type != DestroyNotify || theWatch.window == 0 ||
      x.xdestroywindow.window != theWatch.window) {
    return false;
  }
  theWatch.gone = true;
  return true;
}

bool windowLost() {
  return theWatch.gone;
}

std::optional<std::string> takeDisplayFailure() {
  if (!theWatch.failed || theWatch.reported) return std::nullopt;
  theWatch.reported = true;
  char what[128] = "";
  if (theWatch.display) XGetErrorText(theWatch.display, theWatch.errorCode, what, sizeof what);
  return "X sunucusu bir isteği reddetti: " + std::string(what) + " (hata " +
         std::to_string(theWatch.errorCode) + ", istek " + std::to_string(theWatch.requestCode) +
         ")";
}
