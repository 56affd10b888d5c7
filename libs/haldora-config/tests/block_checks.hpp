#pragma once
// What the configuration tests read back from what they build: the
// configuration schema, a fresh assembly state, and a block's list and
// text properties.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <testkit/temp_dir.hpp>

#include "haldora_config/build/context.hpp"
#include "haldora_config/rx.hpp"
#include "zvd/blocks.hpp"
#include "zvd/xml.hpp"

namespace block_checks {

inline const zvd::xml::ConfigXsd& schema() {
  static const zvd::xml::ConfigXsd xsd = [] {
    auto r = zvd::xml::load_schema(testkit::TempDir::read(testkit::source_dir() / "libs/zvd/data/ZovConfig.xsd"));
    EXPECT_TRUE(r.has_value());
    return r ? *r : zvd::xml::ConfigXsd{};
  }();
  return xsd;
}

// A fresh assembly state; the options outlive it.
struct Assembly {
  haldora_config::build::BuildOptions options;
  haldora_config::build::BuildContext context;
  explicit Assembly(bool compat = false) : context(options, compat) {}
  zvd::blocks::ConfigBlock& at(std::size_t position) { return context.blocks.at(position); }
  std::uint64_t u64(std::size_t position, std::string_view name) {
    return zvd::blocks::get_u64(at(position).props, name);
  }
  // The positions of the blocks of kind `k`.
  std::vector<std::size_t> of(std::uint16_t k) {
    const auto s = haldora_config::rx::positions_of(context, k);
    return {s.begin(), s.end()};
  }
  std::size_t by_uid(std::uint64_t uid) { return context.uid_index.find(static_cast<std::uint16_t>(uid)).value(); }
};

// The integers of a list property; empty when there is none.
inline std::vector<std::uint64_t> list_u64(const zvd::blocks::ConfigBlock& block, std::string_view name) {
  std::vector<std::uint64_t> out;
  const auto* v = zvd::blocks::get_value(block.props, name);
  if (const auto* items = v ? v->get_if<zvd::blocks::ValueList>() : nullptr) {
    for (const auto& item : *items) out.push_back(zvd::blocks::integer_view(item));
  }
  return out;
}

// A bytes property as text, "<none>" when there is none.
inline std::string text(const zvd::blocks::ConfigBlock& block, std::string_view name) {
  const auto bytes = zvd::blocks::get_bytes(block.props, name);
  return bytes ? std::string(*bytes) : std::string("<none>");
}

}  // namespace block_checks
