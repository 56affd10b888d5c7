#pragma once
// What an account's settings say about how its secret is stored.

#include "haldora_model/accounts.hpp"

namespace haldora_model::accounts {

// The account is set to store its Secret Key sealed (EncryptPass, as the
// configuration builder writes it).
inline bool secret_is_encrypted(const CloudAccount& account) { return account.encrypt_pass != 0; }

}  // namespace haldora_model::accounts
