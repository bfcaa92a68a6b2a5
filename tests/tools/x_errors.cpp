// Makes an X error on the display named in DISPLAY, with the window
// screen's handler of X errors in place, as the window's thread would meet
// it, and ends with status 0 if the program lives on.
//
//   expiter-x-errors gone   an event sent to a window destroyed meanwhile,
//                           over a second connection (SDL's wake-up of its
//                           own wait, when the program ends at once)
//   expiter-x-errors map    a request of another kind for that window: a
//                           fault, which ends the program as before
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

#include "platform/screens/x_errors.h"

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "gone") != 0 && std::strcmp(argv[1], "map") != 0)) {
    std::fprintf(stderr, "usage: expiter-x-errors gone|map\n");
    return 2;
  }
  platform::pass_over_events_to_gone_windows();
  Display* display = XOpenDisplay(nullptr);
  Display* requests = XOpenDisplay(nullptr);
  if (!display || !requests) {
    std::fprintf(stderr, "expiter-x-errors: cannot open the display\n");
    return 3;
  }
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 16, 16, 0, 0, 0);
  XSync(display, False);
  XDestroyWindow(display, window);
  XSync(display, False);
  if (std::strcmp(argv[1], "gone") == 0) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(requests, "_EXPITER_WAKEUP", False);
    event.xclient.format = 8;
    XSendEvent(requests, window, False, NoEventMask, &event);
  } else {
    XMapWindow(requests, window);
  }
  XSync(requests, False);  // the server's answer reaches the handler here
  XCloseDisplay(requests);
  XCloseDisplay(display);
  return 0;
}
