// ClientError: the one error of the client core. Errors of the lower layers travel inside
// it unchanged and show their own texts.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "vova/client/identity/identity_error.h"
#include "vova/client/api/transport_error.h"
#include "vova/crypto/error.h"
#include "vova/envelope/error.h"

namespace vova::client {

enum class ClientErrorKind : uint8_t {
  Server,               // "server error {status}: {text}"
  Network,              // "network: {text}"
  Crypto,               // the CryptoError's own text
  Envelope,             // the EnvelopeError's own text
  Identity,             // the IdentityError's own text
  NeedsReverification,  // "contact {text} requires re-verification before sending"
  NotManager,           // "this device is not a manager device"
  Locked,               // "keystore locked or passphrase incorrect"
  InvalidInput,         // "invalid input: {text}"
  NotFound,             // "not found: {text}"
  Io,                   // "i/o: {text}", the operating system's text
  // A warning shown as it is, for a request the user must not approve.
  IntegrityWarning,     // "{text}"
};

class ClientError {
 public:
  // The lower errors convert implicitly, so `return std::unexpected(crypto_error)` passes
  // a failure on unchanged.
  ClientError(CryptoError error)  // NOLINT(google-explicit-constructor)
      : kind_(ClientErrorKind::Crypto), inner_(error) {}
  ClientError(EnvelopeError error)  // NOLINT(google-explicit-constructor)
      : kind_(ClientErrorKind::Envelope), inner_(std::move(error)) {}
  ClientError(IdentityError error)  // NOLINT(google-explicit-constructor)
      : kind_(ClientErrorKind::Identity), inner_(error) {}
  // The transport's two kinds are the Network and Server kinds, with the same texts.
  ClientError(const TransportError& error)  // NOLINT(google-explicit-constructor)
      : kind_(error.kind == TransportError::Kind::kServer ? ClientErrorKind::Server
                                                          : ClientErrorKind::Network),
        status_(error.status),
        reply_fault_(error.reply_fault),
        text_(error.text) {}
  ClientError(const IoError& error)  // NOLINT(google-explicit-constructor)
      : kind_(ClientErrorKind::Io), text_(error.text) {}
  ClientError(const std::error_code& error)  // NOLINT(google-explicit-constructor)
      : kind_(ClientErrorKind::Io), text_(error.message()) {}

  static ClientError server(uint16_t status, std::string message) {
    ClientError e(ClientErrorKind::Server, std::move(message));
    e.status_ = status;
    return e;
  }
  static ClientError network(std::string text, ReplyFault fault = ReplyFault::kNone) {
    ClientError e(ClientErrorKind::Network, std::move(text));
    e.reply_fault_ = fault;
    return e;
  }
  static ClientError needs_reverification(std::string who) {
    return {ClientErrorKind::NeedsReverification, std::move(who)};
  }
  static ClientError not_manager() { return {ClientErrorKind::NotManager, {}}; }
  static ClientError locked() { return {ClientErrorKind::Locked, {}}; }
  static ClientError invalid_input(std::string text) {
    return {ClientErrorKind::InvalidInput, std::move(text)};
  }
  static ClientError not_found(std::string what) { return {ClientErrorKind::NotFound, std::move(what)}; }
  static ClientError io_from_errno(int error_number);
  static ClientError integrity_warning(std::string warning) {
    return {ClientErrorKind::IntegrityWarning, std::move(warning)};
  }

  ClientErrorKind kind() const { return kind_; }
  // The HTTP status of a Server error; 0 for every other kind.
  uint16_t status() const { return status_; }
  // Of a Network error: what was wrong with a reply that did arrive; kNone otherwise.
  ReplyFault reply_fault() const { return reply_fault_; }
  // The text payload of Server, Network, NeedsReverification, InvalidInput, NotFound, Io
  // and IntegrityWarning; empty for the other kinds.
  const std::string& text() const { return text_; }
  // The carried lower error; each is meaningful only for its own kind.
  const CryptoError& crypto() const { return std::get<CryptoError>(inner_); }
  const EnvelopeError& envelope() const { return std::get<EnvelopeError>(inner_); }
  const IdentityError& identity() const { return std::get<IdentityError>(inner_); }

  std::string message() const;

  friend bool operator==(const ClientError&, const ClientError&) = default;

 private:
  ClientError(ClientErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  ClientErrorKind kind_;
  uint16_t status_ = 0;
  ReplyFault reply_fault_ = ReplyFault::kNone;
  std::string text_;
  std::variant<std::monostate, CryptoError, EnvelopeError, IdentityError> inner_;
};

template <typename T>
using ClientResult = std::expected<T, ClientError>;

}  // namespace vova::client
