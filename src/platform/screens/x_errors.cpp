// SDL wakes its own thread's wait for events by an event sent to the window
// over a second connection to the X server. The window's thread sends one
// whenever an event comes while it waits, a key's release among them; when
// the program then ends at once, the window may be destroyed over the first
// connection before the server has taken the event from the second. The
// server answers BadWindow, which the X library reads only when SDL closes
// that connection, and its default answer to any error is to print it and
// exit with status 1, from the window's thread: a program that ended as it
// should would say it failed. An event for a window that is gone has nobody
// to reach, so that error is passed over; any other still ends the program
// as the X library would.
#include "platform/screens/x_errors.h"

#include <dlfcn.h>

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#define EXPITER_X11_HEADERS 1
#endif

namespace platform {

#ifdef EXPITER_X11_HEADERS
namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
ErrorHandler previous_handler = nullptr;

int x_error(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return previous_handler ? previous_handler(display, error) : 0;
}

}  // namespace

void pass_over_events_to_gone_windows() {
  static bool done = false;
  if (done) return;
  // The library SDL would load for X11; kept loaded from here on.
  void* x11 = ::dlopen("libX11.so.6", RTLD_NOW);
  if (!x11) return;
  auto set_handler = reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(::dlsym(x11, "XSetErrorHandler"));
  if (!set_handler) return;
  previous_handler = set_handler(x_error);
  done = true;
}
#else
void pass_over_events_to_gone_windows() {}
#endif

}  // namespace platform
