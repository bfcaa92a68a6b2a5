// The making of the run, and its hold.
#include "platform/run.h"

#include <sys/stat.h>

#include "platform/files/exr.h"
#include "platform/files/png.h"
#include "platform/screens/screen.h"
#include "platform/terminal/terminal.h"

namespace platform {

Run* held = nullptr;

// fast_ is declared before keyboard_, so the flag whose address the queue gets already exists.
Run::Run(const Settings& settings, ScreenFactory screens, int input)
    : settings_(settings), screens_(std::move(screens)), keyboard_{input, false, false, KeyQueue(&fast_.key_waiting)} {
  keyboard_.queue.set_utf8(locale_is_utf8());
  mode_t mask = ::umask(0);
  ::umask(mask);
  // A umask of 022 gives 0644.
  new_file_mode_ = 0666 & ~mask;
}

// Defined here because the unique_ptr members need Screen, PackedPicture and RawPicture complete
// to delete them.
Run::~Run() = default;

int Run::exit_status(Plane plane) const { return outcome_.status(settings_.output, settings_.raw, plane); }

}  // namespace platform
