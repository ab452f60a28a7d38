// The one application state that every command works on: the profile folder and the slot
// that holds the unlocked account, with the queue that serves the account lock.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/profile_lock.h"
#include "vova/desktop/command_result.h"
#include "vova/desktop/work_queue.h"

namespace vova::desktop {

// A command that needs the unlocked account and holds the account lock for its whole run.
using AccountCommand = std::function<CommandResult(client::Client& client, const Json& args)>;

// The work of a command that opens an account (unlock, recover, create_account,
// begin_enrollment) up to the moment its account replaces the open one. It runs without
// the account lock, under the program's hold on the profile folder, which the program keeps
// while the account it opens is open; `reply` is what the command answers once the swap is
// done.
struct OpenedAccount {
  std::unique_ptr<client::Client> client;
  Json reply;
};
using ProfileHold = std::shared_ptr<client::ProfileLock>;
using AccountOpener =
    std::function<std::expected<OpenedAccount, std::string>(const ProfileHold& profile, const Json& args)>;

// The command bodies that the subsystems provide, by name.
struct CommandSet {
  std::map<std::string, AccountCommand, std::less<>> account_commands;
  std::map<std::string, AccountOpener, std::less<>> openers;
};

class AppState {
 public:
  using AccountJob = std::move_only_function<void(std::unique_ptr<client::Client>& slot)>;

  explicit AppState(std::filesystem::path profile_dir, CommandSet commands = {});
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const std::filesystem::path& profile_dir() const { return profile_dir_; }
  const CommandSet& commands() const { return commands_; }

  // Holds the account lock for `job`: jobs run one at a time, in the order they asked.
  void with_account(AccountJob job);

  // Runs `job` on the small pool of the account-opening commands, beside the lock.
  void run_unlocked(WorkQueue::Job job);

  // For closing the program: drops every queued command (their replies never come) and
  // waits until `deadline` for the running ones to return. True when none is left running;
  // false when one still is, and the process must then end without destroying this state.
  // Every save replaces its file whole, so a command cut short leaves the old state or the
  // new one.
  bool stop_work(std::chrono::steady_clock::time_point deadline);

  // This program's hold on the profile folder: the one the open account or a running
  // opener has, or a new one. The error text when another program holds the folder ("This
  // account is open in another Vozero window.") or the lock file cannot be made.
  std::expected<ProfileHold, std::string> hold_profile();
  // The hold kept while the slot holds an account; set and cleared by the jobs that fill
  // and empty the slot, on the lock's thread.
  void keep_open_hold(ProfileHold hold) { open_hold_ = std::move(hold); }

 private:
  static constexpr size_t kOpenerThreads = 2;

  std::filesystem::path profile_dir_;
  CommandSet commands_;
  std::unique_ptr<client::Client> slot_;  // touched only by account_queue_'s thread
  ProfileHold open_hold_;                 // touched only by account_queue_'s thread
  std::mutex hold_mutex_;
  std::weak_ptr<client::ProfileLock> hold_;
  // Destroyed in reverse order: the pool first (its jobs may still queue a swap), then
  // the lock queue, while the slot still exists.
  WorkQueue account_queue_{1};
  WorkQueue opener_pool_{kOpenerThreads};
};

}  // namespace vova::desktop
