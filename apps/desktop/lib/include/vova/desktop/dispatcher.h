// The inner commands of the app command `vova`: which take the account lock, when, and
// the texts for a locked account and for a name that is no command.
#pragma once

#include <string>

#include "vova/desktop/app_state.h"

namespace vova::desktop {

// Runs the command `cmd` with `args` and answers through `reply` exactly once, from a
// worker thread. Returns at once.
//
// lock and status wait their turn for the account lock like every command that needs the
// account; the account-opening commands work beside the lock and queue only the swap of
// their new account. Every other name waits for the lock, then answers "Locked" when no
// account is open, "unknown command {name}" when no such command exists.
void dispatch_command(AppState& state, std::string cmd, Json args, ReplyFn reply);

}  // namespace vova::desktop
