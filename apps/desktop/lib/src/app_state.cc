/*
 * Holds one profile's folder and command set, and runs work on two queues: the account queue,
 * whose jobs get the slot holding the open client, and the opener pool for unlocked work.
 * hold_profile hands out a shared hold on the profile lock, and stop_work shuts both queues down
 * against one deadline.
 */
#include "vova/desktop/app_state.h"

#include "vova/desktop/user_error_text.h"

namespace vova::desktop {

AppState::AppState(std::filesystem::path profile_dir, CommandSet commands)
    : profile_dir_(std::move(profile_dir)), commands_(std::move(commands)) {}

void AppState::with_account(AccountJob job) {
  // The job gets the slot itself by reference, so it may replace or reset the open client.
  account_queue_.post([this, job = std::move(job)]() mutable { job(slot_); });
}

void AppState::run_unlocked(WorkQueue::Job job) { opener_pool_.post(std::move(job)); }

// Both queues stop taking work before either is waited for: an opener finishing meanwhile
// finds its swap dropped.
bool AppState::stop_work(std::chrono::steady_clock::time_point deadline) {
  opener_pool_.stop();
  account_queue_.stop();
  const bool openers_ended = opener_pool_.join_until(deadline);
  // The account queue is joined even when the openers overran, so both get the deadline; the
  // result is true only if both ended.
  return account_queue_.join_until(deadline) && openers_ended;
}

std::expected<ProfileHold, std::string> AppState::hold_profile() {
  std::lock_guard lock(hold_mutex_);
  // The stored hold is only observed: while any holder keeps it alive the same hold is returned,
  // and once all have dropped it the lock is taken afresh.
  if (ProfileHold held = hold_.lock()) return held;
  auto taken = client::ProfileLock::take(profile_dir_);
  if (!taken) return std::unexpected(user_error_text(taken.error()));
  // An empty result with no error means another process holds the profile.
  if (!*taken) return std::unexpected("This account is open in another Vozero window.");
  hold_ = *taken;
  return std::move(*taken);
}

}  // namespace vova::desktop
