/*
 * Runs the update check and the install on Qt's global thread pool, each task with its own copy of
 * the settings. The check stores what it found in the shared Offered record, and
 * download_and_install copies from that record, so an install fails until a check has offered a
 * release.
 */
#include "updater.h"

#include <QThreadPool>

#include <filesystem>
#include <mutex>
#include <optional>

#include "vova/desktop/app_config.h"

namespace vova::desktop {

// Held through a shared pointer that each pool task copies, so a task still running after the
// Updater is gone still writes to live state.
struct Updater::Offered {
  std::mutex mutex;
  std::optional<UpdateOffer> offer;
};

Updater::Updater(std::string endpoint, std::string pubkey) : offered_(std::make_shared<Offered>()) {
  settings_.endpoint = std::move(endpoint);
  settings_.pubkey = std::move(pubkey);
  settings_.current_version = kAppVersion;
  std::error_code error;
  // The file this process runs, whatever name or link it was started through.
  settings_.executable = std::filesystem::read_symlink("/proc/self/exe", error);
}

void Updater::check(ReplyFn reply) const {
  auto shared_reply = std::make_shared<ReplyFn>(std::move(reply));
  QThreadPool::globalInstance()->start([settings = settings_, offered = offered_, shared_reply] {
    auto offer = check_for_update(settings);
    if (!offer) return (*shared_reply)(command_error(offer.error()));
    std::lock_guard lock(offered->mutex);
    // A check that succeeds but finds no release clears any earlier offer, so a later install is
    // refused.
    offered->offer = *offer;
    (*shared_reply)(*offer ? (*offer)->to_json(settings.current_version) : Json());
  });
}

void Updater::download_and_install(UpdateProgressFn progress, ReplyFn reply) const {
  // The path is empty when read_symlink failed in the constructor.
  if (settings_.executable.empty()) return reply(command_error("the running program's file is unknown"));
  std::optional<UpdateOffer> offer;
  {
    std::lock_guard lock(offered_->mutex);
    offer = offered_->offer;
  }
  if (!offer) return reply(command_error("no update has been offered: check for one first"));
  auto shared_reply = std::make_shared<ReplyFn>(std::move(reply));
  QThreadPool::globalInstance()->start(
      [settings = settings_, offer = std::move(*offer), progress = std::move(progress), shared_reply] {
        auto installed = vova::desktop::download_and_install(settings, offer, progress);
        (*shared_reply)(installed ? CommandResult(Json()) : command_error(installed.error()));
      });
}

}  // namespace vova::desktop
