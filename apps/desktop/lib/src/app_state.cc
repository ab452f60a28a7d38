#include "vova/desktop/app_state.h"

namespace vova::desktop {

AppState::AppState(std::filesystem::path profile_dir, CommandSet commands)
    : profile_dir_(std::move(profile_dir)), commands_(std::move(commands)) {}

void AppState::with_account(AccountJob job) {
  account_queue_.post([this, job = std::move(job)]() mutable { job(slot_); });
}

void AppState::run_unlocked(WorkQueue::Job job) { opener_pool_.post(std::move(job)); }

// Both queues stop taking work before either is waited for: an opener finishing meanwhile
// finds its swap dropped.
bool AppState::stop_work(std::chrono::steady_clock::time_point deadline) {
  opener_pool_.stop();
  account_queue_.stop();
  const bool openers_ended = opener_pool_.join_until(deadline);
  return account_queue_.join_until(deadline) && openers_ended;
}

}  // namespace vova::desktop
