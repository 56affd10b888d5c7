#include "key_manager/actions.hpp"

#include <string_view>

#include "fenwyr_core/common.hpp"
#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"

namespace haldora::key_manager {

namespace {

bool forbidden(char32_t c) {
  if (c < 32 || (c >= 127 && c <= 159)) return true;
  return std::u32string_view(U"\\/:*?\"<>|").find(c) != std::u32string_view::npos;
}

}  // namespace

std::expected<std::string, std::string> validate_key_label(std::string_view typed,
                                                           const std::vector<std::string>& existing) {
  const std::string_view label = fenwyr_core::unicode::trim(typed);
  if (label.empty()) return std::unexpected(std::string(kEmptyLabelText));
  for (std::size_t i = 0; i < label.size();) {
    const auto decoded = fenwyr_core::utf8::decode_at(label, i);
    if (forbidden(decoded.code_point)) return std::unexpected(std::string(kForbiddenLabelText));
    i += decoded.length;
  }
  for (const std::string& known : existing) {
    if (fenwyr_core::common::equals_ignore_ascii_case(label, fenwyr_core::unicode::trim(known)))
      return std::unexpected(std::string(kTakenLabelText));
  }
  return std::string(label);
}

}  // namespace haldora::key_manager
