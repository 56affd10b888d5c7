// Encoding configurations into the ZVC binary form.

#include <zvd/zvd.hpp>

#include <zvd/blocks/schema.hpp>

#include <fmt/format.h>

#include <bit>
#include <utility>

namespace zvd::zvd {

using blocks::ConfigBlock;
using blocks::CountRef;
using blocks::Mode;
using blocks::Property;
using blocks::PropertyList;
using blocks::PropValue;

namespace {

// Turns a configuration held as property lists into its binary form. encode_config walks the
// blocks in a fixed order, adjusts two kinds of block first, and hands each one to encode_block,
// which writes the property values, checks every one against what the decoder will read back, and
// then fills in header and checksum. Values carry no length of their own in the output, so a count
// property and the value it describes must agree before encoding. Both functions change the
// configuration they are given, and the first error ends the run.
std::string kind_label(std::uint16_t kind) {
  const auto name = blocks::schema::kind_name(kind);
  return name ? std::string(*name) : fmt::format("kind {}", kind);
}

// Appends the low n bytes of v, least significant first: 0x1234 with n = 2 gives 34 12. Higher
// bits are dropped silently, and n must not exceed 8 or the shift would pass the width of v.
void put(Bytes& out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Writes one value by its own tag.
void put_value(Bytes& out, const PropValue& v) {
  using blocks::Tag;
  // The tag of the value decides the width, not the kind the property declares. A U32 stored in a
  // property declared as U16 therefore writes four bytes here, and layout_mismatch is what catches
  // it.
  switch (v.tag()) {
    case Tag::U8: put(out, *v.get_if<std::uint8_t>(), 1); break;
    case Tag::U16: put(out, *v.get_if<std::uint16_t>(), 2); break;
    case Tag::U32: put(out, *v.get_if<std::uint32_t>(), 4); break;
    // Goes through the unsigned type of the same width, so -2 is written as its two's complement
    // bytes FE FF FF FF.
    case Tag::I32: put(out, static_cast<std::uint32_t>(*v.get_if<std::int32_t>()), 4); break;
    // The bit pattern is written, not a converted number; the decoder reverses this with the
    // opposite bit_cast.
    case Tag::F32: put(out, std::bit_cast<std::uint32_t>(*v.get_if<float>()), 4); break;
    case Tag::F64: put(out, std::bit_cast<std::uint64_t>(*v.get_if<double>()), 8); break;
    case Tag::Bool: put(out, *v.get_if<bool>() ? 1 : 0, 1); break;
    case Tag::Guid: {
      const auto& g = *v.get_if<blocks::Guid>();
      out.insert(out.end(), g.begin(), g.end());
      break;
    }
    case Tag::Ipv4: {
      const auto& a = *v.get_if<blocks::Ipv4>();
      out.insert(out.end(), a.begin(), a.end());
      break;
    }
    case Tag::Text: {
      const std::string w = blocks::wire_text(*v.get_if<std::string>());
      out.insert(out.end(), w.begin(), w.end());
      break;
    }
    // Only the item number goes out. The kind of the enumeration is not stored, so the decoder
    // takes it from the property's declaration.
    case Tag::Enum: put(out, v.get_if<blocks::EnumValue>()->item, 1); break;
    case Tag::List:
      // Items follow each other with no count or separator. The reader learns how many there are
      // from the property's count, which is written elsewhere or fixed by the layout.
      for (const PropValue& item : *v.get_if<blocks::ValueList>()) put_value(out, item);
      break;
    case Tag::TextList:
      for (const std::string& t : *v.get_if<blocks::TextList>()) {
        const std::string w = blocks::wire_text(t);
        out.insert(out.end(), w.begin(), w.end());
      }
      break;
  }
}

// The count the reader uses for a property: none 0, fixed N, or the integer
// view of the count property.
std::uint64_t reader_count(const PropertyList& list, const Property& p) {
  // The meaning of count.value depends on the kind: for Fixed it is the number itself, for
  // Property it is an index into the same list. This has to stay in step with count_of in the
  // decoder, because the layout check is only as good as that match.
  switch (p.count.kind) {
    case CountRef::Kind::None: return 0;
    case CountRef::Kind::Fixed: return p.count.value;
    case CountRef::Kind::Property:
      // An index outside the list counts as 0 instead of reading past the end.
      return p.count.value < list.size() ? blocks::integer_view(list[p.count.value].value) : 0;
  }
  return 0;
}

// Checks that the bytes just written for the property at `index` are the
// bytes the block decoder will take for it. Returns the number the decoder
// expects when they differ.
std::optional<std::uint64_t> layout_mismatch(const PropertyList& list, std::size_t index,
                                             std::size_t written) {
  const Property& p = list[index];
  const std::uint64_t width = blocks::element_width(p.kind);
  std::uint64_t want = 0;
  switch (p.mode) {
    case Mode::Scalar:
      // For a text the count gives the expected size directly; any other scalar has the fixed
      // width of its kind.
      want = p.kind == blocks::kText ? reader_count(list, p) : width;
      break;
    case Mode::List: {
      const std::uint64_t n = reader_count(list, p);
      // A count no block can hold is a mismatch whatever the list holds.
      want = n > kMaxBlockBytes ? ~std::uint64_t{0} : n * width;
      break;
    }
    case Mode::TextList: {
      // The decoder reads one text per item of the lengths property, each
      // that many characters.
      const auto* texts = p.value.get_if<blocks::TextList>();
      const blocks::ValueList* lengths = nullptr;
      // Without a usable link there are no lengths, so the decoder would read no texts and any
      // text present is a mismatch.
      if (p.lengths_link && *p.lengths_link < list.size()) {
        lengths = list[*p.lengths_link].value.get_if<blocks::ValueList>();
      }
      const std::size_t n_texts = texts ? texts->size() : 0;
      const std::size_t n_lengths = lengths ? lengths->size() : 0;
      for (std::size_t k = 0; k < n_lengths; ++k) {
        // Just the low byte of each length counts, as in decode_payload: a length of 258 is read
        // as 2.
        want += blocks::integer_view((*lengths)[k]) & 0xFF;
      }
      // From here on a mismatch is reported even when the totals agree. Texts "ab" and "c" with
      // lengths 1 and 2 write three bytes and three are expected, but the reader would split them
      // as "a" and "bc".
      if (n_texts != n_lengths) return want;
      for (std::size_t k = 0; k < n_texts; ++k) {
        if (blocks::utf16_units((*texts)[k]) != (blocks::integer_view((*lengths)[k]) & 0xFF)) {
          return want;
        }
      }
      break;
    }
  }
  if (written != want) return want;
  return std::nullopt;
}

}  // namespace

// The kind of the error decides which of the other fields are meaningful. For LayoutMismatch, size
// is what was written and expected is what the decoder would take; for the two length errors, size
// is the total that went over the limit.
std::string EncodeError::text() const {
  switch (kind) {
    case Kind::BlockTooLong:
      return fmt::format("block {} with UID {} would be {} bytes long; a block holds at most {}",
                         kind_label(block_kind), uid, size, kMaxBlockBytes);
    case Kind::LayoutMismatch:
      return fmt::format("block {} with UID {}: {} takes {} bytes where a reader of the block takes {}",
                         kind_label(block_kind), uid, property, size, expected);
    case Kind::FixUp:
      return fmt::format("block {} with UID {}: {}", kind_label(block_kind), uid, detail);
    case Kind::AreaTooLong:
      return fmt::format("the configuration would take {} bytes; a log's configuration area "
                         "holds at most 4294967295",
                         size);
    case Kind::SecondConfigBlock:
      return fmt::format("a configuration block with UID {} stands among the listed blocks; the configuration "
                         "block must appear once, at the start",
                         uid);
  }
  return {};
}

// Encodes one block as header, property values in list order and a checksum byte. On success
// block.length is updated to the encoded length; on failure the block is left as it was.
std::expected<Bytes, EncodeError> encode_block(ConfigBlock& block) {
  // A configuration block below version 4 has no UID field, hence the shorter header. decode_block
  // makes the same choice, and the two must agree or the payload would start two bytes off.
  const std::size_t header = block.kind == blocks::kConfigKind && block.version < 4 ? 6 : 8;
  // The header starts as zeros because the length in it is known only once all values are written.
  Bytes out(header, 0);
  for (std::size_t i = 0; i < block.props.size(); ++i) {
    const std::size_t before = out.size();
    put_value(out, block.props[i].value);
    // Checking after each property, not once at the end, lets the error name the property, and
    // stops two opposite size errors from cancelling out.
    if (const auto want = layout_mismatch(block.props, i, out.size() - before)) {
      EncodeError e;
      e.kind = EncodeError::Kind::LayoutMismatch;
      e.block_kind = block.kind;
      e.uid = block.uid;
      e.property = block.props[i].name;
      e.size = out.size() - before;
      e.expected = *want;
      return std::unexpected(std::move(e));
    }
  }
  // The length covers header, payload and the checksum byte still to come. An 8-byte header with
  // 10 bytes of payload gives 19.
  const std::size_t g = out.size() + 1;
  // Must come before the length is split into bytes 4 and 5, which have room for 16 bits only.
  if (g > kMaxBlockBytes) {
    EncodeError e;
    e.kind = EncodeError::Kind::BlockTooLong;
    e.block_kind = block.kind;
    e.uid = block.uid;
    e.size = g;
    return std::unexpected(std::move(e));
  }
  out[0] = static_cast<std::uint8_t>(block.kind);
  out[1] = static_cast<std::uint8_t>(block.kind >> 8);
  out[2] = static_cast<std::uint8_t>(block.version);
  out[3] = static_cast<std::uint8_t>(block.version >> 8);
  out[4] = static_cast<std::uint8_t>(g);
  out[5] = static_cast<std::uint8_t>(g >> 8);
  if (header == 8) {
    // A configuration block carries UID 0 whatever block.uid says; decode_block likewise ignores
    // the stored one.
    const std::uint16_t uid = block.kind == blocks::kConfigKind ? 0 : block.uid;
    out[6] = static_cast<std::uint8_t>(uid);
    out[7] = static_cast<std::uint8_t>(uid >> 8);
  }
  std::uint8_t sum = 0;
  // The sum of all bytes modulo 256, taken after the header is complete and before the checksum
  // itself is appended.
  for (const std::uint8_t b : out) sum = static_cast<std::uint8_t>(sum + b);
  out.push_back(sum);
  block.length = static_cast<std::uint16_t>(g);
  return out;
}

namespace {

// The result always holds an error, never success, so the fix-up functions can return it directly.
std::expected<void, EncodeError> fix_up_error(const ConfigBlock& block,
                                              const blocks::SetValueError& error) {
  EncodeError e;
  e.kind = EncodeError::Kind::FixUp;
  e.block_kind = block.kind;
  e.uid = block.uid;
  e.property = error.property;
  e.detail = error.text();
  return std::unexpected(std::move(e));
}

// The logger does not accept an SD interface whose enable (or disable) list
// is empty: it gets one UID 0.
std::expected<void, EncodeError> fix_sd_interface(ConfigBlock& block) {
  static constexpr std::pair<std::string_view, std::string_view> kPairs[] = {
      {"EnableUIDCount", "EnableUIDs"}, {"DisableUIDCount", "DisableUIDs"}};
  for (const auto& [count_name, list_name] : kPairs) {
    const auto count = blocks::find_prop(block.props, count_name);
    // A block without this count property, or with a count that is not numeric or not zero, is
    // left alone. The two pairs are handled independently.
    if (!count) continue;
    const PropValue& v = block.props[*count].value;
    if (!blocks::is_numeric(v) || blocks::integer_view(v) != 0) continue;
    // With EnableUIDCount 0 the block ends up with a count of 1 and EnableUIDs holding a single 0.
    // Count and list have to change together, or layout_mismatch would reject the block.
    if (auto r = blocks::set_value(block.props, *count, PropValue::u8(1)); !r) {
      return fix_up_error(block, r.error());
    }
    if (const auto list = blocks::find_prop(block.props, list_name)) {
      if (auto r = blocks::set_value(block.props, *list, PropValue::list({PropValue::u16(0)})); !r) {
        return fix_up_error(block, r.error());
      }
    }
  }
  return {};
}

// DefaultHex of a CAN message always holds DLC bytes.
std::expected<void, EncodeError> fix_can_message(ConfigBlock& block) {
  const std::uint64_t n = blocks::get_u64(block.props, "DLC");
  const auto hex = blocks::find_prop(block.props, "DefaultHex");
  if (!hex) return {};
  const auto* items = block.props[*hex].value.get_if<blocks::ValueList>();
  // Nothing to do when the size already fits, or when the value is not a list.
  if (!items || items->size() == n) return {};
  if (n > kMaxBlockBytes) {
    // No DLC this large can be encoded; encoding reports it as too long.
    return {};
  }
  // Keeps the leading bytes and then cuts or zero-fills to n. With DLC 4, the bytes 1 2 3 become 1
  // 2 3 0; with DLC 2 they become 1 2.
  blocks::ValueList fitted(items->begin(), items->begin() + std::min<std::size_t>(items->size(), n));
  fitted.resize(n, PropValue::u8(0));
  if (auto r = blocks::set_value(block.props, *hex, PropValue::list(std::move(fitted))); !r) {
    return fix_up_error(block, r.error());
  }
  return {};
}

}  // namespace

// Encodes the configuration block, then the optional ftp, mobile, s3 and wifi blocks, then the
// listed ones. Fix-ups and new block lengths are stored in config itself, and those made before an
// error stay there.
std::expected<Bytes, EncodeError> encode_config(blocks::ZvdConfig& config, bool bare) {
  Bytes blocks_bytes;
  auto append = [&](ConfigBlock& block) -> std::expected<void, EncodeError> {
    auto b = encode_block(block);
    if (!b) return std::unexpected(std::move(b.error()));
    blocks_bytes.insert(blocks_bytes.end(), b->begin(), b->end());
    return {};
  };
  if (auto r = append(config.config_block); !r) return std::unexpected(std::move(r.error()));
  for (auto* slot : {&config.ftp, &config.mobile, &config.s3, &config.wifi}) {
    if (!*slot) continue;
    if (auto r = append(**slot); !r) return std::unexpected(std::move(r.error()));
  }
  for (ConfigBlock& block : config.blocks_mut()) {
    // Refused before any fix-up or output for this block, since the one configuration block has
    // already been written at the start.
    if (block.kind == blocks::kConfigKind) {
      EncodeError e;
      e.kind = EncodeError::Kind::SecondConfigBlock;
      e.block_kind = block.kind;
      e.uid = block.uid;
      return std::unexpected(std::move(e));
    }
    // The fix-ups must run before append, because they change the sizes that encode_block writes
    // and checks.
    if (block.kind == 13) {
      if (auto r = fix_sd_interface(block); !r) return std::unexpected(std::move(r.error()));
    } else if (block.kind == 3) {
      if (auto r = fix_can_message(block); !r) return std::unexpected(std::move(r.error()));
    }
    if (auto r = append(block); !r) return std::unexpected(std::move(r.error()));
  }
  // The bare form is the blocks alone: no length prefix, no padding, and no check against the
  // 32-bit limit.
  if (bare) return blocks_bytes;
  Bytes out;
  // Room for the 4-byte prefix and at most 511 bytes of padding, so the buffer is not reallocated
  // below.
  out.reserve(blocks_bytes.size() + 516);
  if (blocks_bytes.size() > 0xFFFFFFFFull) {
    EncodeError e;
    e.kind = EncodeError::Kind::AreaTooLong;
    e.size = blocks_bytes.size();
    return std::unexpected(std::move(e));
  }
  // The prefix counts the block bytes only, neither itself nor the padding.
  put(out, static_cast<std::uint32_t>(blocks_bytes.size()), 4);
  out.insert(out.end(), blocks_bytes.begin(), blocks_bytes.end());
  // Rounds the area up to a multiple of 512 with zeros. 600 bytes of blocks make 604 with the
  // prefix and are padded to 1024; 508 make exactly 512 and get no padding.
  out.resize((out.size() + 511) / 512 * 512, 0);
  return out;
}

}  // namespace zvd::zvd
