#include "vova/desktop/dispatcher.h"

#include <exception>
#include <system_error>

#include "vova/client/keystore/state_file.h"
#include "vova/client/keystore/state_reload.h"
#include "vova/desktop/args.h"
#include "vova/desktop/status_view.h"
#include "vova/client/vault/account_files.h"
#include "vova/client/vault/local_vault.h"

namespace vova::desktop {
namespace {

// Every request gets one reply, even when a body fails in a way it did not foresee
// (a JSON value of the wrong type, memory exhausted).
template <typename Body>
CommandResult guarded(Body&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    return command_error(std::string("internal error: ") + e.what());
  }
}

void status(AppState& state, ReplyFn reply) {
  state.with_account([&state, reply = std::move(reply)](auto& slot) mutable {
    reply(guarded([&]() -> CommandResult {
      return Json{{"profile_exists", client::account_exists(state.profile_dir())},
                  {"unlocked", slot != nullptr},
                  {"account", slot ? status_view(*slot) : Json(nullptr)}};
    }));
  });
}

// Two turns of the lock: the first deletes the view copies, the second drops the account,
// so commands queued in between still find it open.
void lock(AppState& state, ReplyFn reply) {
  state.with_account([&state, reply = std::move(reply)](auto& slot) mutable {
    if (slot) (void)client::clear_views(*slot);
    state.with_account([&state, reply = std::move(reply)](auto& slot_again) mutable {
      slot_again.reset();
      state.keep_open_hold(nullptr);
      reply(Json::object());
    });
  });
}

void open_account(AppState& state, const AccountOpener& opener, Json args, ReplyFn reply) {
  state.run_unlocked([&state, &opener, args = std::move(args), reply = std::move(reply)]() mutable {
    std::expected<ProfileHold, std::string> hold;
    std::expected<OpenedAccount, std::string> opened;
    try {
      // Taken before anything is read: a second program on this profile changes nothing.
      hold = state.hold_profile();
      opened = hold ? opener(*hold, args) : std::unexpected(hold.error());
    } catch (const std::exception& e) {
      opened = std::unexpected(std::string("internal error: ") + e.what());
    }
    // These commands carry the passphrase, the password or the recovery code.
    wipe_texts(args);
    if (!opened) {
      reply(command_error(std::move(opened.error())));
      return;
    }
    state.with_account([&state, hold = std::move(*hold), opened = std::move(*opened),
                        reply = std::move(reply)](auto& slot) mutable {
      // The new client read its files beside the lock: an open account may have saved
      // since, and the older copy must not take its place.
      if (slot) {
        reply(command_error("This account is already unlocked."));
        return;
      }
      // Opened while locked, so no command of the account runs and no save: a sealed file
      // that a killed vault add left without its item can go (the hold swept the
      // temporary files before).
      client::remove_unlisted_vault_files(*opened.client);
      slot = std::move(opened.client);
      state.keep_open_hold(std::move(hold));
      reply(std::move(opened.reply));
    });
  });
}

void account_command(AppState& state, std::string cmd, Json args, ReplyFn reply) {
  state.with_account([&state, cmd = std::move(cmd), args = std::move(args),
                      reply = std::move(reply)](auto& slot) mutable {
    if (!slot) {
      reply(command_error("Locked"));
      return;
    }
    const auto& table = state.commands().account_commands;
    auto it = table.find(cmd);
    if (it == table.end()) {
      reply(command_error("unknown command " + cmd));
      return;
    }
    CommandResult result = guarded([&] { return it->second(*slot, args); });
    // Every command saves its change or leaves none: after a failure the account in memory
    // is again what state.bin holds, which a change that could not be saved is not in.
    if (!result) (void)client::reload_state(*slot);
    reply(std::move(result));
  });
}

}  // namespace

void dispatch_command(AppState& state, std::string cmd, Json args, ReplyFn reply) {
  if (cmd == "status") return status(state, std::move(reply));
  if (cmd == "lock") return lock(state, std::move(reply));
  const auto& openers = state.commands().openers;
  if (auto it = openers.find(cmd); it != openers.end()) {
    return open_account(state, it->second, std::move(args), std::move(reply));
  }
  account_command(state, std::move(cmd), std::move(args), std::move(reply));
}

}  // namespace vova::desktop
