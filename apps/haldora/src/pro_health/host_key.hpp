#pragma once
// Whether the host key a Zoz presents is the one the user trusted. Nothing
// is trusted silently: with no remembered fingerprint the key is refused,
// and the session reports what it saw so that the user can decide.

#include <libssh/libssh.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace haldora::pro_health {

// The fingerprint the check saw, shared between the check and its session.
struct SeenFingerprint {
  std::mutex mutex;
  std::optional<std::string> value;

  std::optional<std::string> get() {
    std::lock_guard lock(mutex);
    return value;
  }
};

struct ProHostKeyCheck {
  ProHostKeyCheck(std::optional<std::string> expected_fingerprint, std::shared_ptr<SeenFingerprint> seen_slot)
      : expected(std::move(expected_fingerprint)), seen(std::move(seen_slot)) {}

  const std::optional<std::string> expected;
  std::shared_ptr<SeenFingerprint> seen;
};

// "SHA256:" and the unpadded Base64 of the SHA-256 digest of the key's wire
// form, as SSH tools print it; absent when the key cannot be hashed.
std::optional<std::string> key_fingerprint(ssh_key key);

// The key-changed sentence: the fingerprint just seen, then the remembered one.
std::string key_changed_text(std::string_view now, std::string_view before);

// How a refused or failed connection reads to the user.
struct FirstContact {
  std::string fingerprint;
};
struct ConnectFailed {
  std::string message;
};

namespace session {

// Refuses certificates outright (nothing is recorded); otherwise records the
// key's fingerprint and accepts it only when it equals the remembered one
// byte for byte.
bool check_host_key(ProHostKeyCheck& check, ssh_key key);

// `address` is the address as typed (without a port the session added),
// `error_text` the SSH client's text for the failure.
std::variant<FirstContact, ConnectFailed> classify_connect_failure(const ProHostKeyCheck& check,
                                                                   std::string_view address,
                                                                   std::string_view error_text);

}  // namespace session

}  // namespace haldora::pro_health
