#include "updater.h"

namespace vova::desktop {

void Updater::check(ReplyFn reply) const {
  reply(command_error("updates are not available in this build"));
}

void Updater::download_and_install(ReplyFn reply) const {
  reply(command_error("updates are not available in this build"));
}

}  // namespace vova::desktop
