#pragma once
// A text built from a translated format string: the English format is looked
// up (`tr`), then filled in, so the Chinese program gets the Chinese sentence
// around the same values. The catalog holds the format strings, never the
// filled-in results.

#include <fmt/format.h>

#include <string>
#include <utility>

#include "haldora/i18n.hpp"

namespace haldora::i18n {

template <class... Args>
std::string trf(const char* english, Args&&... args) {
  return fmt::format(fmt::runtime(tr(english)), std::forward<Args>(args)...);
}

}  // namespace haldora::i18n
