#include "vova/desktop/app_state.h"

namespace vova::desktop {

AppState::AppState(std::filesystem::path profile_dir, CommandSet commands)
    : profile_dir_(std::move(profile_dir)), commands_(std::move(commands)) {}

void AppState::with_account(AccountJob job) {
  account_queue_.post([this, job = std::move(job)]() mutable { job(slot_); });
}

void AppState::run_unlocked(WorkQueue::Job job) { opener_pool_.post(std::move(job)); }

}  // namespace vova::desktop
