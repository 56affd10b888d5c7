#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "dbc/parser.hpp"

namespace dbc_test {

inline dbc::net::ParsedDbc parse_ok(std::string_view text) {
  auto r = dbc::parser::parse_text(text);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text()) << "\n" << text;
  return r ? std::move(*r) : dbc::net::ParsedDbc{};
}

// The display text of a failed parse, or "" when it succeeded.
inline std::string parse_error(std::string_view text) {
  auto r = dbc::parser::parse_text(text);
  return r ? std::string() : r.error().text();
}

inline const dbc::net::ParsedDbcSignal* signal_named(const dbc::net::ParsedDbc& p, std::string_view msg,
                                                      std::string_view sig) {
  for (const auto& m : p.messages) {
    if (m.name != msg) continue;
    for (const auto& s : m.signals) {
      if (s.name == sig) return &s;
    }
  }
  return nullptr;
}

// A message 100 "M" with one signal "S" carrying a numeric-looking layout,
// followed by `rest`.
inline std::string with_signal(std::string_view rest) {
  return std::string("BO_ 100 M: 8 ECU1\n SG_ S : 0|8@1+ (1,0) [0|255] \"\" ECU2\n") + std::string(rest);
}

}  // namespace dbc_test
