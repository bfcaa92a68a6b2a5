#pragma once

namespace platform {

// Makes the X library pass over the one error that is no fault: an event
// sent to a window that has gone meanwhile. Every other error is handled as
// before. Called before SDL opens its displays, which keep the handler found
// there and put it back when they close.
void pass_over_events_to_gone_windows();

}  // namespace platform
