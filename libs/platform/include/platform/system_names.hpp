#pragma once
// How the program's texts name the operating system and what it keeps for
// each user: the account the user logs in with, and the store that holds the
// user's keys and sealed passwords. Every sentence that speaks of them takes
// these names, so the texts follow the system the program runs on. The names
// are English; the GUI translates them like any other text.

#include <string_view>

namespace platform::system_names {

// The operating system ("Linux").
inline constexpr std::string_view kSystem = "Linux";
// "your {account}", "another {user}", "this {login}".
inline constexpr std::string_view kAccount = "Linux account";
inline constexpr std::string_view kUser = "Linux user";
inline constexpr std::string_view kLogin = "Linux login";
// Where the program keeps the user's private keys ("stored in {key store}").
inline constexpr std::string_view kKeyStore = "the HALDORA key store";

}  // namespace platform::system_names
