/*
 * Creates configuration blocks, numbers them, writes their properties and files them in a build
 * context. A new block takes its UID from the context's counter, gets a copy of a laid-out block
 * for its kind and version, and is then pushed, which records its position under both UID and
 * kind. Property writes are range-checked against the declared kind first, so a number that is too
 * large becomes a Limit error and not a cut-off value. The builders share the context, and
 * positions in it are indexes into its block list.
 */
#include "haldora_config/rx.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

namespace haldora_config::rx {

namespace blocks = zvd::blocks;

namespace {

// The largest whole number a declared kind holds; none for kinds that take
// any number their own way (flags, floats) or no number at all.
std::optional<std::uint64_t> kind_max(std::uint8_t kind) {
  if (kind <= blocks::kLastEnumeration) return 0xFF;  // an enumeration item is one byte
  switch (kind) {
    case blocks::kU8: return 0xFF;
    case blocks::kU16: return 0xFFFF;
    case blocks::kU32: return 0xFFFFFFFF;
    case blocks::kI32: return 0x7FFFFFFF;
    default: return std::nullopt;
  }
}

// A whole-number value (not a flag or float) and whether it is negative.
struct Whole {
  std::uint64_t magnitude = 0;
  bool negative = false;
};
// Goes by the value's own tag, not the property's kind, so a value of a wider type can be measured
// against a narrower property.
std::optional<Whole> whole(const blocks::PropValue& v) {
  switch (v.tag()) {
    case blocks::Tag::U8:
    case blocks::Tag::U16:
    case blocks::Tag::U32:
    case blocks::Tag::Enum: return Whole{blocks::integer_view(v), false};
    case blocks::Tag::I32: {
      const std::int32_t i = *v.get_if<std::int32_t>();
      // The number is widened to 64 bits before the sign is turned, since -2147483648 has no
      // positive counterpart in 32 bits.
      return i < 0 ? Whole{static_cast<std::uint64_t>(-static_cast<std::int64_t>(i)), true}
                   : Whole{static_cast<std::uint64_t>(i), false};
    }
    default: return std::nullopt;
  }
}

// Gives the reason a value does not fit. An empty result means either that it fits or that this
// check does not judge it, as with floats and flags; set_value still has its say on those.
std::optional<std::string> beyond(const blocks::Property& p, const blocks::PropValue& v) {
  const auto max = kind_max(p.kind);
  if (!max) return std::nullopt;
  const auto w = whole(v);
  if (!w) return std::nullopt;
  const bool is_signed = p.kind == blocks::kI32;
  if (w->negative && !is_signed) {
    return fmt::format("{} cannot hold -{}", p.name, w->magnitude);
  }
  // The negative side reaches one further than the positive: for kI32 a magnitude of 2147483648
  // passes with a minus sign and fails without it.
  if (w->negative ? w->magnitude > *max + 1 : w->magnitude > *max) {
    return fmt::format("{} cannot hold {}{} (at most {})", p.name, w->negative ? "-" : "", w->magnitude, *max);
  }
  return std::nullopt;
}

}  // namespace

blocks::PropValue text_size(std::string_view text) {
  const std::size_t units = blocks::utf16_units(text);
  return blocks::PropValue::u32(static_cast<std::uint32_t>(std::min<std::size_t>(units, 0xFFFFFFFFu)));
}

ConfigBuildError limit(const blocks::ConfigBlock& block, std::string what) {
  return error::Limit{block.kind, block.uid, std::move(what)};
}

// The counter holds the last UID given out, so it is raised before it is returned. At 65535 the
// call fails and leaves the counter alone instead of wrapping to 0.
Result<std::uint16_t> next_uid(build::BuildContext& context, std::uint16_t kind) {
  if (context.uid_counter == std::numeric_limits<std::uint16_t>::max()) {
    return std::unexpected(ConfigBuildError(
        error::Limit{kind, context.uid_counter, "no block UID left after 65535"}));
  }
  return ++context.uid_counter;
}

// The duplicate check comes before any change, so a refused block leaves the context as it was.
// After a success blocks, uids, uid_index and kind_positions agree on the new position.
Result<std::size_t> push_block(build::BuildContext& context, blocks::ConfigBlock block) {
  const std::uint16_t uid = block.uid;
  if (context.uid_index.contains(uid)) return std::unexpected(ConfigBuildError(error::DuplicateUid{uid}));
  const std::size_t position = context.blocks.size();
  context.blocks.push_back(std::move(block));
  context.uids.push_back(uid);
  context.uid_index.emplace(uid, position);
  // The kind is read from the stored block because the parameter has been moved from by now.
  context.kind_positions[context.blocks.back().kind].push_back(position);
  return position;
}

Result<> set_prop(blocks::ConfigBlock& block, std::string_view name, blocks::PropValue value) {
  const auto index = blocks::find_prop(block.props, name);
  // A name the block does not have is skipped and counts as success, so a misspelt name raises no
  // error here.
  if (!index) return {};
  const blocks::Property& p = block.props[*index];
  if (const auto* items = value.get_if<blocks::ValueList>()) {
    // Each item of a list is held against the property's kind before anything is stored, so one
    // bad item leaves the property unchanged.
    for (const auto& item : *items) {
      if (auto why = beyond(p, item)) return std::unexpected(limit(block, std::move(*why)));
    }
  } else if (auto why = beyond(p, value)) {
    return std::unexpected(limit(block, std::move(*why)));
  }
  if (auto r = blocks::set_value(block.props, *index, std::move(value)); !r) {
    return std::unexpected(limit(block, r.error().text()));
  }
  return {};
}

blocks::ConfigBlock new_block(std::uint16_t kind, std::uint16_t version, std::uint16_t uid) {
  // Laying out a kind's properties from its schema compares every name
  // with the ones before it; a build makes thousands of blocks of a few
  // kinds, so each thread keeps one laid-out block per kind and version.
  thread_local std::map<std::pair<std::uint16_t, std::uint16_t>, blocks::ConfigBlock> laid_out;
  auto it = laid_out.find({kind, version});
  if (it == laid_out.end()) it = laid_out.emplace(std::pair{kind, version}, blocks::new_block(kind, version, 0)).first;
  blocks::ConfigBlock block = it->second;
  // A configuration block keeps the UID it was laid out with; the one passed in is ignored.
  if (kind != blocks::kConfigKind) block.uid = uid;
  return block;
}

// The UID is used up even when the push then fails as a duplicate.
Result<std::size_t> push_new_block(build::BuildContext& context, std::uint16_t kind, std::uint16_t version) {
  auto uid = next_uid(context, kind);
  if (!uid) return std::unexpected(std::move(uid.error()));
  return push_block(context, new_block(kind, version, *uid));
}

// The span looks into the context's own list; pushing another block of this kind can leave it
// dangling.
std::span<const std::size_t> positions_of(const build::BuildContext& context, std::uint16_t kind) {
  const auto it = context.kind_positions.find(kind);
  if (it == context.kind_positions.end()) return {};
  return it->second;
}

// Stops at the first refused write; the writes before it stay in the block.
Result<> set_props(blocks::ConfigBlock& block, std::vector<PropWrite> writes) {
  for (auto& w : writes) {
    if (auto r = set_prop(block, w.name, std::move(w.value)); !r) return r;
  }
  return {};
}

}  // namespace haldora_config::rx
