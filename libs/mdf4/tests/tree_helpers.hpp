/*
 * Lets tests look up blocks by their index in the builder's block list and follow their links to
 * names, channels and conversions. Most lookups use checked access, so a bad index or a block of
 * another kind throws instead of returning wrong data.
 */
#pragma once
// Reading the builder's tree back in tests: names, channels and groups.

#include <string>
#include <vector>

#include "mdf4/io/builder.hpp"

namespace mdf4::test {

using io::builder::Mdf4Builder;

inline std::string text_at(const Mdf4Builder& b, std::size_t tx) {
  const auto& t = b.blocks.at(tx).trailing;
  // Stops at the first zero byte or at the end of the data: "abc" padded to 8 bytes gives 3
  // characters.
  return std::string(reinterpret_cast<const char*>(t.data()), strnlen(reinterpret_cast<const char*>(t.data()), t.size()));
}

// A missing or unset name link gives an empty string, as does an empty name.
inline std::string name_of(const Mdf4Builder& b, std::size_t block) {
  const auto& links = b.blocks.at(block).links;
  return links.size() > 2 && links[2].is_set() ? text_at(b, *links[2].target) : std::string();
}

// The channels of a group in file order, composition members after their
// structure.
inline void collect_channels(const Mdf4Builder& b, const blocks::BlockLink& first, std::vector<std::size_t>& out) {
  for (auto cn : b.chain(first)) {
    out.push_back(cn);
    const auto& links = b.blocks[cn].links;
    // Depth first, appending to the same list: structure A with members x and y, then B, gives A,
    // x, y, B.
    if (links.size() > 1 && links[1].is_set()) collect_channels(b, links[1], out);
  }
}

inline std::vector<std::size_t> channels_of(const Mdf4Builder& b, std::size_t cg) {
  std::vector<std::size_t> out;
  collect_channels(b, b.blocks.at(cg).links.at(1), out);
  return out;
}

inline const blocks::CnData& cn(const Mdf4Builder& b, std::size_t i) { return std::get<blocks::CnData>(b.blocks.at(i).data); }
inline const blocks::CgData& cg(const Mdf4Builder& b, std::size_t i) { return std::get<blocks::CgData>(b.blocks.at(i).data); }

// The link must be set, since its target is read unchecked.
inline std::size_t cg_of_dg(const Mdf4Builder& b, std::size_t dg) { return *b.blocks.at(dg).links.at(1).target; }

// The data groups in creation order (the header's chain is newest first).
inline std::vector<std::size_t> groups_in_order(const Mdf4Builder& b) {
  auto dgs = b.data_groups();
  return {dgs.rbegin(), dgs.rend()};
}

inline std::size_t cg_named(const Mdf4Builder& b, std::string_view name) {
  for (auto dg : b.data_groups()) {
    auto c = cg_of_dg(b, dg);
    if (name_of(b, c) == name) return c;
  }
  // No match gives the largest size_t, which the checked lookups above reject by throwing.
  return static_cast<std::size_t>(-1);
}

inline std::vector<double> conversion_values(const Mdf4Builder& b, std::size_t channel) {
  const auto& link = b.blocks.at(channel).links.at(4);
  if (!link.is_set()) return {};
  return std::get<blocks::CcData>(b.blocks.at(*link.target).data).values;
}

// Gives -1 without a conversion, which tells that case from a conversion whose value list is
// empty.
inline int conversion_type(const Mdf4Builder& b, std::size_t channel) {
  const auto& link = b.blocks.at(channel).links.at(4);
  if (!link.is_set()) return -1;
  return std::get<blocks::CcData>(b.blocks.at(*link.target).data).conversion_type;
}

}  // namespace mdf4::test
