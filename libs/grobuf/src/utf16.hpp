#pragma once
// GroBuf strings and names are UTF-16; the system's texts are UTF-8. The
// conversion follows the system-wide rule for broken text (one U+FFFD per
// bad byte, unpaired surrogates become U+FFFD).

#include <string>
#include <string_view>

#include "fenwyr_core/utf8.hpp"

namespace grobuf::detail {

using fenwyr_core::utf8::for_each_utf16_unit;

inline std::u16string utf8_to_utf16(std::string_view text) { return fenwyr_core::utf8::to_utf16(text); }
inline std::string utf16_to_utf8(std::u16string_view units) { return fenwyr_core::utf8::from_utf16(units); }

}  // namespace grobuf::detail
