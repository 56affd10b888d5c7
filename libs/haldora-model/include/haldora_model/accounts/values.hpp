#pragma once
// The account values as they go into a logger configuration or come back out
// of one: normalised the same way by the configuration builder, the loader,
// the S3 client and the cloud sync.

#include <string>
#include <string_view>

#include "haldora_model/accounts.hpp"

namespace haldora_model::accounts {

// The secret key is sealed in the configuration: the account has a key text
// that is not blank, and a secret key or the flag saying it is stored sealed.
bool will_seal_secret(const CloudAccount& account);

// The endpoint lower-cased (full Unicode mapping) without a leading
// "https://" or "http://". Nothing is trimmed; a path or port stays.
std::string endpoint_without_scheme(std::string_view endpoint);

// The endpoint a configuration carries: without its scheme for an AWS
// account, as typed for the others.
std::string endpoint_for_config(const CloudAccount& account);

// The label of an FTP account read back from a configuration: the
// configuration's name, or without one the server IP (when the server is
// addressed by its IP) or the server name.
void name_or_fallback(FtpAccount& account, std::string_view name);

}  // namespace haldora_model::accounts
