#pragma once
// One MF4 block in memory and its exact byte form.
//
// Every block is a 24-byte header (identifier, reserved, length, link
// count), its links as file positions, the fixed fields of its kind and a
// variable part. Blocks start on 8-byte boundaries; the gap after a block is
// left to the writer and reads as zero bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "mdf4/blocks/id.hpp"

namespace mdf4::blocks {

using id::BlockKind;
using Bytes = std::vector<std::uint8_t>;

// A link to another block of the same tree. The file holds only the cached
// position, so a link must be set again once its target has its final place.
struct BlockLink {
  std::optional<std::size_t> target;  // index in the tree; none for nil
  std::uint64_t position = 0;         // the target's position when the link was set

  static BlockLink nil() { return {}; }
  bool is_set() const { return target.has_value(); }
};

struct HdData {
  std::uint64_t start_time_ns = 0;
  std::int16_t tz_offset_min = 0;
  std::int16_t dst_offset_min = 0;
  std::uint8_t time_flags = 0;
  std::uint8_t time_class = 0;
  std::uint8_t flags = 0;
  std::uint8_t reserved = 0;
  double start_angle_rad = 0;
  double start_distance_m = 0;
};
struct FhData {
  std::uint64_t time_ns = 0;
  std::int16_t tz_offset_min = 0;
  std::int16_t dst_offset_min = 0;
  std::uint8_t time_flags = 0;
  std::array<std::uint8_t, 3> reserved{};
};
struct ChData {
  std::uint32_t element_count = 0;
  std::uint8_t hierarchy_type = 0;
  std::array<std::uint8_t, 3> reserved{};
};
struct AtData {
  std::uint16_t flags = 0;
  std::uint16_t creator_index = 0;
  std::uint32_t reserved = 0;
  std::array<std::uint8_t, 16> md5{};
  std::uint64_t original_size = 0;
  std::uint64_t embedded_size = 0;
};
struct EvData {
  std::uint8_t event_type = 0;
  std::uint8_t sync_type = 0;
  std::uint8_t range_type = 0;
  std::uint8_t cause = 0;
  std::uint8_t flags = 0;
  std::array<std::uint8_t, 3> reserved{};
  std::uint32_t scope_count = 0;
  std::uint16_t attachment_count = 0;
  std::uint16_t creator_index = 0;
  std::int64_t sync_base_value = 0;
  double sync_factor = 0;
};
struct DgData {
  std::uint8_t record_id_size = 0;
  std::array<std::uint8_t, 7> reserved{};
};
struct CgData {
  std::uint64_t record_id = 0;
  std::uint64_t cycle_count = 0;
  std::uint16_t flags = 0;
  std::uint16_t path_separator = 0;
  std::uint32_t reserved = 0;
  std::uint32_t data_bytes = 0;
  std::uint32_t invalidation_bytes = 0;
};
struct SiData {
  std::uint8_t source_type = 0;
  std::uint8_t bus_type = 0;
  std::uint8_t flags = 0;
  std::array<std::uint8_t, 5> reserved{};
};
struct CnData {
  std::uint8_t channel_type = 0;
  std::uint8_t sync_type = 0;
  std::uint8_t data_type = 0;
  std::uint8_t bit_offset = 0;
  std::uint32_t byte_offset = 0;
  std::uint32_t bit_count = 0;
  std::uint32_t flags = 0;
  std::uint32_t invalidation_bit_pos = 0;
  std::uint8_t precision = 0;
  std::uint8_t reserved = 0;
  std::uint16_t attachment_count = 0;
  double value_range_min = 0;
  double value_range_max = 0;
  double limit_min = 0;
  double limit_max = 0;
  double limit_ext_min = 0;
  double limit_ext_max = 0;
};
struct CcData {
  std::uint8_t conversion_type = 0;
  std::uint8_t precision = 0;
  std::uint16_t flags = 0;
  std::uint16_t ref_count = 0;
  // The value count written is the number of values held (mod 65536).
  double phys_range_min = 0;
  double phys_range_max = 0;
  std::vector<double> values;
};
struct DzData {
  std::array<std::uint8_t, 2> original_block_type{'D', 'T'};
  std::uint8_t zip_type = 0;
  std::uint8_t reserved = 0;
  std::uint32_t zip_parameter = 0;
  std::uint64_t original_data_length = 0;
  std::uint64_t data_length = 0;
};
struct DlData {
  static constexpr std::uint8_t kEqualLength = 1;
  static constexpr std::uint8_t kTimeValues = 2;
  static constexpr std::uint8_t kAngleValues = 4;
  static constexpr std::uint8_t kDistanceValues = 8;

  std::uint8_t flags = 0;
  std::array<std::uint8_t, 3> reserved{};
  std::uint32_t count = 0;
  std::uint64_t equal_length = 0;
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint64_t> time_values;
  std::vector<std::uint64_t> angle_values;
  std::vector<std::uint64_t> distance_values;
};
struct HlData {
  std::uint16_t flags = 0;
  std::uint8_t zip_type = 0;
  std::array<std::uint8_t, 5> reserved{};
};
struct SrData {
  std::uint64_t cycle_count = 0;
  double interval = 0;
  std::uint8_t sync_type = 0;
  std::uint8_t flags = 0;
  std::array<std::uint8_t, 6> reserved{};
};

// Kinds without fixed fields (MD, TX, CA, DI, DT, DV, RD, RI, RV, SD, LD, and
// the no-kind block) hold only their bytes.
struct RawData {};

using FixedData = std::variant<RawData, HdData, FhData, ChData, AtData, EvData, DgData, CgData, SiData,
                               CnData, CcData, DzData, DlData, HlData, SrData>;

// The fixed fields of a kind, all zero.
FixedData empty_fixed_data(BlockKind kind);
// The number of links the generic constructor gives a kind.
std::size_t default_link_count(BlockKind kind);

struct Mdf4Block {
  std::array<std::uint8_t, 4> id{' ', ' ', ' ', ' '};
  std::uint32_t reserved = 0;
  std::uint64_t length = 0;  // set by to_bytes
  std::vector<BlockLink> links;
  FixedData data;
  Bytes trailing;  // text, raw data, compressed data or an attachment
  std::uint64_t position = 0;

  // A block of `kind` with zero fixed fields and `links` nil links.
  static Mdf4Block make(BlockKind kind, std::size_t links);

  std::optional<BlockKind> kind() const { return id::from_id(std::span<const std::uint8_t, 4>(id)); }

  // Size of everything after the links: fixed fields and variable part.
  std::uint64_t data_size() const;
  // The length to_bytes writes.
  std::uint64_t computed_length() const { return 24 + 8 * links.size() + data_size(); }
};

// A text as TX and MD blocks hold it: the UTF-8 bytes and at least one zero
// byte, up to the next multiple of 8.
Bytes padded_text(std::string_view text);

// A DT block over `data` (taken over as it is), or with `compress` a DZ
// block holding one zlib stream of it.
Mdf4Block make_data_block(Bytes data, bool compress);

// One complete zlib stream of `data` at level 6 (2-byte header, deflate with
// a 32 KiB window, Adler-32 trailer) in `out`, which is resized to its
// length; `out`'s capacity is reused. The same input always gives the same
// bytes, on whichever thread it runs.
void deflate_into(std::span<const std::uint8_t> data, Bytes& out);
// A DZ block holding `stream`, the zlib stream of `original_size` bytes.
Mdf4Block make_dz_block(Bytes stream, std::uint64_t original_size);

// Gives `block` the position `cursor` and returns the next 8-aligned
// position after it.
std::uint64_t place(Mdf4Block& block, std::uint64_t cursor);

// The block's bytes, exactly its length long (no padding); stores the
// length into the block.
Bytes to_bytes(Mdf4Block& block);
// The same bytes in two parts, so that a large block is written without a
// copy: everything up to the variable part, then the part itself (empty for
// kinds whose variable part is made of their fixed fields).
Bytes head_bytes(Mdf4Block& block);
std::span<const std::uint8_t> tail_bytes(const Mdf4Block& block);

}  // namespace mdf4::blocks
