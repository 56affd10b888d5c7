#pragma once
// The pass phrase a sealed account export is protected with: five common
// words and a four-digit number, drawn from the operating system's random
// source. The program makes it up, shows it once and never keeps it; the
// recipient types it in on import, so nothing depends on the word list.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "editors/cloud/secret_text.hpp"

namespace haldora::editors::cloud {

// Fills every byte with cryptographic random bytes, or gives the failure
// text. The export and the generator take one so that tests can replace the
// system's source.
using RandomSource = std::function<std::expected<void, std::string>(std::span<std::uint8_t>)>;

// platform::random::fill_os_random.
RandomSource os_random_source();

}  // namespace haldora::editors::cloud

namespace haldora::editors::cloud::account_password {

// 1024 distinct lower-case words of 3 to 8 letters: ten bits a word.
extern const std::array<std::string_view, 1024> PASSWORD_WORDS;

inline constexpr std::string_view kRandomUnavailable = "OS random number generator unavailable";

// "word-word-word-word-word-NNNN". Draws are rejected above the largest
// multiple of the range so every word and number is equally likely.
// Fails with kRandomUnavailable when any draw fails; no partial password is
// left behind.
std::expected<SecretText, std::string> generate_password(const RandomSource& random);
std::expected<SecretText, std::string> generate_password();

}  // namespace haldora::editors::cloud::account_password
