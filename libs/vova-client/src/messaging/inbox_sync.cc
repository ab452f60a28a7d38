#include "vova/client/messaging/inbox_sync.h"

#include <optional>
#include <string>
#include <vector>

#include "messaging/inbox_fetch.h"
#include "vova/client/api/server_records.h"
#include "vova/client/messaging/inbox_item.h"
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
// it is left on the server for the next run instead of being discarded.
bool failed_in_passing(const ClientError& error) {
  switch (error.kind()) {
    case ClientErrorKind::Network:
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
  std::optional<ClientError> left_for_later;
  InboxRun run;
  auto process = [&](const InboxItem& item, bool last_pass) {
    const size_t consumed_before = run.consumed_prekeys.size();
    auto outcome = process_inbox_item(client, item, run);
    if (!outcome && !last_pass && not_addressed_here(outcome.error())) {
      deferred.push_back(&item);
      return;
    }
    if (!outcome && failed_in_passing(outcome.error())) {
      // The item comes again: the one-time prekey it was opened with must still open it.
      run.consumed_prekeys.resize(consumed_before);
      if (!left_for_later) left_for_later = outcome.error();
      return;
    }
    handled.push_back(item.message_id);
    if (!outcome) {
      if (rejected++ == 0) first_rejection = rejection_reason(outcome.error());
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

  if (auto saved = save_state(client); !saved) return std::unexpected(saved.error());
  if (auto retired = retire_prekeys(client, run.consumed_prekeys); !retired) return std::unexpected(retired.error());
  if (!handled.empty()) {
    if (auto acked = client.api().post_json("/messages/ack", {{"ids", handled}}); !acked) {
      return std::unexpected(acked.error());
    }
  }
  // A run that could finish no item says why, rather than reporting an empty inbox.
  if (handled.empty() && left_for_later) return std::unexpected(*left_for_later);
  if (auto swept = expire_messages(client); !swept) return std::unexpected(swept.error());
  // A top-up that fails now is tried again by the next run; the messages are in.
  (void)client.replenish_prekeys();
  return stored;
}

}  // namespace vova::client
