// The explorer's loop: one screen open over many views, each computed in
// passes, coarse to fine, on the workers; the keys and the mouse turned
// into the events of the actions' table (actions.h), and what the actions
// return carried out; what lies over the view (overlay.h); the status line;
// and at the end the view's command line on standard output.
#pragma once

#include "platform/run.h"

namespace explore {

// Explores from the picture given (its mode and values; its grid is the
// screen's), on the screen and with the keyboard of the run given. Returns
// the exit status.
int run(platform::Run& run, const platform::Picture& first);

}  // namespace explore
