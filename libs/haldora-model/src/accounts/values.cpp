/*
 * Works out small facts and texts from account records: whether a secret gets sealed, how an
 * endpoint is written and which label an account carries.
 */
#include "haldora_model/accounts/values.hpp"

#include "fenwyr_core/unicode.hpp"

namespace haldora_model::accounts {

// A key made up of white space counts as no key.
bool will_seal_secret(const CloudAccount& account) {
  return !fenwyr_core::unicode::trim(account.aes_key).empty() &&
         (!account.secret_key.empty() || account.encrypt_pass != 0);
}

// The result is in lower case even when there was no scheme to cut off.
std::string endpoint_without_scheme(std::string_view endpoint) {
  std::string lowered = fenwyr_core::unicode::to_lower(endpoint);
  for (std::string_view scheme : {"https://", "http://"}) {
    if (lowered.starts_with(scheme)) return lowered.substr(scheme.size());
  }
  return lowered;
}

std::string endpoint_for_config(const CloudAccount& account) {
  constexpr std::uint8_t kAws = 0;
  // Other types keep their endpoint unchanged, scheme and case included.
  return account.s3_type == kAws ? endpoint_without_scheme(account.endpoint) : account.endpoint;
}

void name_or_fallback(FtpAccount& account, std::string_view name) {
  if (!name.empty()) {
    account.label = name;
  } else {
    account.label = account.connection_option != 0 ? account.server_ip : account.server_name;
  }
}

}  // namespace haldora_model::accounts
