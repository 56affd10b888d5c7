#pragma once
// The room the account password prompt keeps for its text.

#include <cstddef>

namespace haldora::editors::cloud::look::transfer_dialogs {

// The longest password the prompt takes, in characters, and the bytes that
// many UTF-8 characters may need: the text is given that room up front, so
// typing never moves it to a new buffer and leaves the old one unwiped.
inline constexpr std::size_t kPasswordMaxLength = 256;
inline constexpr std::size_t kPasswordRoom = 4 * kPasswordMaxLength;

}  // namespace haldora::editors::cloud::look::transfer_dialogs
