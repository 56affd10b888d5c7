#pragma once
// Block helpers shared by every builder: taking the next UID, adding a block
// to the assembly, and writing a property so that a value the configuration
// cannot hold stops the build instead of being wrapped or cut.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>
#include <string>
#include <string_view>

#include "haldora_config/build/context.hpp"
#include "haldora_config/error.hpp"
#include "zvd/blocks.hpp"

namespace haldora_config::rx {

template <class T = void>
using Result = std::expected<T, ConfigBuildError>;

// Advances the context's UID counter and gives the new value; a block of
// `kind` is about to take it. Past 65535 there is no UID left: Limit.
Result<std::uint16_t> next_uid(build::BuildContext& context, std::uint16_t kind);

// Appends the block and indexes its UID; gives its position. A UID already
// in the assembly: DuplicateUid, and nothing is added.
Result<std::size_t> push_block(build::BuildContext& context, zvd::blocks::ConfigBlock block);

// A block of the kind with its schema defaults (zvd::blocks::new_block), laid
// out once per thread and copied.
zvd::blocks::ConfigBlock new_block(std::uint16_t kind, std::uint16_t version, std::uint16_t uid);

// A block of the kind with its schema defaults under the next UID, added at
// once; its position.
Result<std::size_t> push_new_block(build::BuildContext& context, std::uint16_t kind, std::uint16_t version);

// The positions of the blocks of a kind, in block order.
std::span<const std::size_t> positions_of(const build::BuildContext& context, std::uint16_t kind);

// Writes a property by name (a name the block's schema lacks is skipped).
// A whole number beyond the width of the property's declared kind, or a
// text or list longer than its count can say, is refused with Limit; the
// text of the refusal names the property and sizes, never the value of a
// text (it may be a key).
Result<> set_prop(zvd::blocks::ConfigBlock& block, std::string_view name, zvd::blocks::PropValue value);

// One property write of set_props.
struct PropWrite {
  std::string_view name;
  zvd::blocks::PropValue value;
};
// set_prop for each write in order; stops at the first refusal.
Result<> set_props(zvd::blocks::ConfigBlock& block, std::vector<PropWrite> writes);

// The size a text's count property records: its UTF-16 code units, as a
// 32-bit value (saturated; the narrower count properties refuse what they
// cannot hold).
zvd::blocks::PropValue text_size(std::string_view text);

// The Limit error for a block.
ConfigBuildError limit(const zvd::blocks::ConfigBlock& block, std::string what);

}  // namespace haldora_config::rx
