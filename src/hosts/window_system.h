// What the window host takes over from SDL and the libraries under it, so that the window ends
// the way the terminal does and no library speaks on stderr:
// - every signal whose default action ends the process, but the program's own faults, ends it
//   with 128 + the signal (SDL would turn SIGTERM and SIGINT into a quit event, and the run
//   would end with 0; the others would end it with the bare signal);
// - the X server's complaints come here: a window destroyed under the program (`xdotool
//   windowclose`) ends the run with 0, any other X error and a lost connection (the server gone,
//   or the client killed by xkill) with one Turkish line and 1, instead of Xlib's own report
//   and exit;
// - SDL's own log and ALSA's error reports are silenced, and where the user's runtime folder
//   cannot be used the sound servers and the Wayland client that would complain about it are
//   not tried.
//
// The state is the process's (signal dispositions, Xlib's handlers): one window host at a time.
#pragma once

#include <SDL.h>

#include <optional>
#include <string>

// Before SDL starts: the signals, the X error handler, ALSA and the choice of audio driver.
void takeOverProcess();
// Once the window exists: which X window is the program's, and the handler of a lost
// connection.
void watchWindow(SDL_Window* window);
// After SDL has stopped: the signal dispositions and Xlib's handlers as they were.
void giveBackProcess();
// Before the window goes: what was made on the X server to draw in it.
void forgetWindow();

// Sends the surface's pixels in rect to the X window and does not wait: SDL's own update waits
// for the server's reply to each one, a wake-up more for each blink of an idle cursor. False
// (nothing sent) where the window is not an X window, or the surface is not laid out as the
// window's pixels are: SDL's update is for those.
bool sendWithoutWaiting(SDL_Surface* surface, const SDL_Rect& rect);

// The event says that the program's X window was destroyed.
bool windowDestroyedBy(const SDL_Event& event);
// The X server refused a request on the program's window because it no longer exists.
bool windowLost();
// The first X error that is not about a window gone, as the one line to show (once; later calls
// return nothing).
std::optional<std::string> takeDisplayFailure();

// The audio drivers to try when the runtime folder named by XDG_RUNTIME_DIR cannot be used
// (the sound servers' clients complain on stderr then), from the drivers SDL offers; nothing
// when SDL's own choice is quiet, or the user has chosen a driver. Exposed for tests.
std::optional<std::string> quietAudioDrivers(const char* runtimeFolder, const char* pulseServer);
// The same for the video drivers: Wayland's client says so when it has no way to its server.
std::optional<std::string> quietVideoDrivers(const char* runtimeFolder, const char* waylandDisplay,
                                             const char* waylandSocket);
// The runtime folder is one the sound servers accept: an absolute path to a folder of ours.
bool usableRuntimeFolder(const char* folder);
