#include "vova/client/messaging/inbox_sync.h"

#include <algorithm>
#include <string>
#include <vector>

#include "messaging/failing_items.h"
#include "messaging/inbox_fetch.h"
#include "vova/client/api/server_records.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/common/uuid.h"
#include "vova/client/messaging/group_delivery.h"
#include "vova/client/messaging/inbox_item.h"
#include "vova/client/messaging/learned_contacts.h"
#include "vova/client/messaging/message_expiry.h"
#include "vova/client/state/security_event.h"

namespace vova::client {
namespace {

bool not_addressed_here(const ClientError& error) {
  return error.kind() == ClientErrorKind::Envelope &&
         error.envelope().kind() == EnvelopeErrorKind::NotRecipient;
}

// A failure that says nothing about the item: the network, a server that could not answer
// now (or no longer knows our session), or the local disk. The item may well be sound, so
// it is left on the server for a later run instead of being discarded. A reply that came
// and could not be used (a sender's log too long or undecodable) comes the same next time:
// that is the item's failure.
bool failed_in_passing(const ClientError& error) {
  switch (error.kind()) {
    case ClientErrorKind::Network:
      return error.reply_fault() == ReplyFault::kNone;
    case ClientErrorKind::Io:
      return true;
    case ClientErrorKind::Server: {
      const uint16_t status = error.status();
      return status >= 500 || status == 401 || status == 403 || status == 408 || status == 429;
    }
    default:
      return false;
  }
}

// Why an item was refused, in this program's words: the text of a failed identity fetch
// can carry what the server chose.
std::string rejection_reason(const ClientError& error) {
  switch (error.kind()) {
    case ClientErrorKind::Crypto:
    case ClientErrorKind::Envelope:
    case ClientErrorKind::Identity:
    case ClientErrorKind::InvalidInput:
      return error.message();
    case ClientErrorKind::NeedsReverification:
      return "the sender needs to be verified again";
    case ClientErrorKind::Server:
      return "the sender's identity could not be fetched";
    default:
      return "it could not be processed";
  }
}

// The sender of an item as the run knows it: the canonical text of its account id.
std::string canonical_sender(const std::string& sender_account) {
  auto uuid = parse_uuid(sender_account);
  return uuid ? canonical_uuid_text(*uuid) : sender_account;
}

// Items of one run discarded because of who sent them, for one reason: one event names
// their senders.
class DiscardedSenders {
 public:
  void add(const State& state, const std::string& sender_account) {
    ++count_;
    const std::string sender = canonical_sender(sender_account);
    auto contact = state.contacts.find(sender);
    std::string name = contact == state.contacts.end()
                           ? unknown_sender_name(sender)
                           : contact->second.display_name.value_or(contact->second.username);
    if (std::ranges::find(names_, name) == names_.end()) names_.push_back(std::move(name));
  }
  void record(State& state, std::string_view why) const {
    if (count_ == 0) return;
    push_security_event(state, std::string(security_event::kMessageRejected),
                        security_event::senders_messages_discarded(count_, names_, why));
  }

 private:
  uint64_t count_ = 0;
  std::vector<std::string> names_;
};

}  // namespace

ClientResult<uint64_t> sync_inbox(Client& client) {
  if (auto session = client.ensure_session(); !session) return std::unexpected(session.error());
  auto batch = fetch_inbox(client);
  if (!batch) return std::unexpected(batch.error());

  uint64_t stored = 0;
  uint64_t rejected = 0;
  std::string first_rejection;
  std::vector<std::string> handled;
  std::vector<const InboxItem*> deferred;
  FailingItems failing(client.state().failing_items, static_cast<int64_t>(unix_now()));
  DiscardedSenders unreadable_log;
  DiscardedSenders failing_too_long;
  InboxRun run;
  auto process = [&](const InboxItem& item, bool last_pass) {
    const size_t consumed_before = run.consumed_prekeys.size();
    auto outcome = process_inbox_item(client, item, run);
    if (!outcome && !last_pass && not_addressed_here(outcome.error())) {
      deferred.push_back(&item);
      return;
    }
    const bool in_passing = !outcome && failed_in_passing(outcome.error());
    if (in_passing && failing.keep(item.message_id)) {
      // The item comes again: the one-time prekey it was opened with must still open it.
      run.consumed_prekeys.resize(consumed_before);
      return;
    }
    handled.push_back(item.message_id);
    if (in_passing) {
      failing_too_long.add(client.state(), item.sender_account);
    } else if (!outcome) {
      auto failed = run.failed_senders.find(canonical_sender(item.sender_account));
      if (failed != run.failed_senders.end() && failed->second == outcome.error()) {
        unreadable_log.add(client.state(), item.sender_account);
      } else if (rejected++ == 0) {
        first_rejection = rejection_reason(outcome.error());
      }
    } else if (*outcome) {
      stored += 1;
    }
  };
  for (const InboxItem& item : *batch) process(item, false);
  for (const InboxItem* item : deferred) process(*item, true);
  // One event for the run, however many items the relay made up.
  if (rejected > 0) {
    push_security_event(client.state(), std::string(security_event::kMessageRejected),
                        security_event::messages_rejected(rejected, first_rejection));
  }
  unreadable_log.record(client.state(), security_event::kSenderUnreadable);
  failing_too_long.record(client.state(), security_event::kFailingTooLong);

  // A run that took no item and left none failing has nothing to save: an empty inbox
  // writes nothing, however long the history.
  const bool changed = !batch->empty() || failing.kept() != client.state().failing_items;
  client.state().failing_items = failing.kept();
  if (changed) {
    if (auto saved = save_state(client); !saved) return std::unexpected(saved.error());
  }
  if (auto retired = retire_prekeys(client, run.consumed_prekeys); !retired) return std::unexpected(retired.error());
  if (!handled.empty()) {
    if (auto acked = client.api().post_json("/messages/ack", {{"ids", handled}}); !acked) {
      return std::unexpected(acked.error());
    }
  }
  // Also when every item failed in passing: the sweep and the top-up do not wait for the
  // inbox, and the caller goes on to what follows a sync (the calls poll).
  if (auto swept = expire_messages(client); !swept) return std::unexpected(swept.error());
  // What fails to go now is kept for the next run, as it was before.
  (void)resend_group_controls(client);
  // A top-up that fails now is tried again by the next run; the messages are in.
  (void)client.replenish_prekeys();
  return stored;
}

}  // namespace vova::client
