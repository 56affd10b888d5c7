// Decoding blocks of the ZVC binary form.

#include <zvd/zvd_decode.hpp>

#include <zvd/blocks/props.hpp>
#include <zvd/blocks/schema.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace zvd::blocks {

// Reads one binary block back into a property list. decode_block checks the header, picks the
// schema version, builds the empty list for it and lets decode_payload fill that in order, with a
// cursor moving over the payload. Counts and text lengths come from properties of the same list,
// so these must stand before the values that depend on them. Damaged input is read as far as it
// goes: missing bytes mostly become zeros and are flagged, and a wrong checksum is an outcome of
// its own, not an error.
std::string BlockError::text() const {
  switch (kind) {
    case Kind::LengthShorterThanHeader:
      return fmt::format("block length {} is shorter than its header", length);
    case Kind::DataEndsEarly: return "block data ends early";
    case Kind::ChecksumMismatch: return "block checksum does not match";
  }
  return {};
}

std::string block_error_text(const BlockError& error) { return error.text(); }

namespace {

// No block can hold more elements than this; a count above it can only come
// from damage and must not make us allocate.
constexpr std::uint64_t kMaxElements = 65535;

// Little-endian read of up to n bytes; n must not exceed 8. Bytes past the end of b count as 0, so
// a lone 34 read with n = 2 gives 0x34.
std::uint64_t read_le(std::span<const std::uint8_t> b, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n && i < b.size(); ++i) v |= std::uint64_t{b[i]} << (8 * i);
  return v;
}

// A value of the declared kind from up to `width` bytes, missing bytes 0.
PropValue element_from(std::uint8_t kind, std::span<const std::uint8_t> b) {
  // Callers cut b to the width of the element, so reading up to 8 bytes here takes in nothing of
  // the next one. The cases then narrow v to their type.
  const std::uint64_t v = read_le(b, 8);
  switch (kind) {
    case kU8: return PropValue::u8(static_cast<std::uint8_t>(v));
    case kU16: return PropValue::u16(static_cast<std::uint16_t>(v));
    case kU32: return PropValue::u32(static_cast<std::uint32_t>(v));
    case kI32: return PropValue::i32(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
    case kF32: return PropValue::f32(std::bit_cast<float>(static_cast<std::uint32_t>(v)));
    case kF64: return PropValue::f64(std::bit_cast<double>(v));
    case kBool: return PropValue::boolean((v & 0xFF) != 0);
    case kGuid: {
      Guid g{};
      // Copies what there is; the rest of the value-initialised array stays zero.
      std::copy_n(b.begin(), std::min(b.size(), g.size()), g.begin());
      return PropValue::guid(g);
    }
    case kIpv4: {
      Ipv4 a{};
      std::copy_n(b.begin(), std::min(b.size(), a.size()), a.begin());
      return PropValue::ipv4(a);
    }
    // Texts have no fixed width and are read by read_text, so there is nothing to take from b.
    case kText: return PropValue::text(std::string());
    // Any kind not listed above is treated as an enumeration, and the kind is kept with the item
    // to tell which one.
    default: return PropValue::enumeration(static_cast<std::uint8_t>(v), kind);
  }
}

// Length of the valid UTF-8 character at the start of b, 0 when invalid or
// cut off.
std::size_t utf8_char(std::span<const std::uint8_t> b) {
  // b must not be empty; read_text makes sure of that before calling.
  const std::uint8_t lead = b[0];
  std::size_t n;
  if (lead < 0x80) return 1;
  // C0 and C1 are left out because they could only start overlong forms, and leads above F4
  // because they would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
  } else {
    return 0;
  }
  // Guards the reads of b[k] below; a character cut off by the end of the payload counts as
  // invalid.
  if (b.size() < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b[k] & 0xC0) != 0x80) return 0;
  }
  if (lead == 0xE0 && b[1] < 0xA0) return 0;   // overlong
  if (lead == 0xED && b[1] >= 0xA0) return 0;  // surrogate
  if (lead == 0xF0 && b[1] < 0x90) return 0;   // overlong
  if (lead == 0xF4 && b[1] >= 0x90) return 0;  // above U+10FFFF
  return n;
}

// Position in the payload, shared by all properties of one decode. pos never passes the end of the
// payload, which left() relies on, as its subtraction would wrap otherwise. short_payload is never
// cleared once set.
struct Cursor {
  std::span<const std::uint8_t> payload;
  std::size_t pos = 0;
  bool short_payload = false;
  std::size_t left() const { return payload.size() - pos; }
};

// Reads n characters; a byte that starts no valid character reads as U+FFFD.
std::string read_text(Cursor& c, std::uint64_t n) {
  std::string out;
  // n counts characters, not bytes: with n = 2 the bytes C3 A9 41 are all consumed. The loop ends
  // with the payload, so a huge n does no harm.
  for (std::uint64_t i = 0; i < n; ++i) {
    if (c.left() == 0) {
      c.short_payload = true;
      break;
    }
    const auto rest = c.payload.subspan(c.pos);
    const std::size_t len = utf8_char(rest);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // Skips a single byte and tries again at the next. E2 82 41 with n = 3 gives two replacement
      // characters and then "A".
      ++c.pos;
    } else {
      out.append(reinterpret_cast<const char*>(rest.data()), len);
      c.pos += len;
    }
  }
  return out;
}

// The count is taken from the list as decoded so far. A count property standing after the value
// that needs it would still hold its initial content here.
std::uint64_t count_of(const PropertyList& list, const Property& p) {
  switch (p.count.kind) {
    case CountRef::Kind::None: return 0;
    case CountRef::Kind::Fixed: return p.count.value;
    case CountRef::Kind::Property:
      return p.count.value < list.size() ? integer_view(list[p.count.value].value) : 0;
  }
  return 0;
}

}  // namespace

// Fills list in place, so after an error the properties before the failing one already hold
// decoded values. With strict set, a list longer than the payload is an error; otherwise its
// missing items are filled in.
std::expected<PayloadRead, BlockError> decode_payload(PropertyList& list,
                                                      std::span<const std::uint8_t> payload,
                                                      bool strict) {
  const BlockError ends_early{BlockError::Kind::DataEndsEarly, 0};
  Cursor c{payload};
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Property& p = list[i];
    const std::uint64_t n = count_of(list, p);
    PropValue value;
    switch (p.mode) {
      case Mode::Scalar:
        if (p.kind == kIpv4) {
          // Unlike other scalars, an address that is cut off is an error even when strict is not
          // set.
          if (c.left() < 4) return std::unexpected(ends_early);
          value = element_from(p.kind, c.payload.subspan(c.pos, 4));
          c.pos += 4;
        } else if (p.kind == kText) {
          value = PropValue::text(read_text(c, n));
        } else {
          const std::size_t w = element_width(p.kind);
          const std::size_t take = std::min(w, c.left());
          // Too few bytes are flagged and the missing ones read as 0: a U32 with only 01 02 left
          // becomes 0x0201.
          if (take < w) c.short_payload = true;
          value = element_from(p.kind, c.payload.subspan(c.pos, take));
          c.pos += take;
        }
        break;
      case Mode::List: {
        const std::uint64_t w = element_width(p.kind);
        std::uint64_t need = 0;
        // Must precede the reserve and the loop below, which trust n.
        if (n > kMaxElements || __builtin_mul_overflow(n, w, &need)) {
          return std::unexpected(ends_early);
        }
        if (need > c.left()) {
          if (strict) return std::unexpected(ends_early);
          c.short_payload = true;
        }
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(need, c.left()));
        const auto bytes = c.payload.subspan(c.pos, take);
        ValueList items;
        items.reserve(static_cast<std::size_t>(n));
        for (std::uint64_t k = 0; k < n; ++k) {
          // Both ends are clamped to the bytes at hand. Three U16 items over 3 bytes get the
          // ranges 0-2, 2-3 and 3-3, so the second has a zero high byte and the third is 0.
          const std::size_t from = static_cast<std::size_t>(std::min<std::uint64_t>(k * w, take));
          const std::size_t to = static_cast<std::size_t>(std::min<std::uint64_t>(k * w + w, take));
          items.push_back(element_from(p.kind, bytes.subspan(from, to - from)));
        }
        c.pos += take;
        value = PropValue::list(std::move(items));
        break;
      }
      case Mode::TextList: {
        TextList texts;
        // Without a usable link to a list of lengths the result is an empty list and the cursor
        // does not move.
        if (p.lengths_link && *p.lengths_link < list.size()) {
          if (const auto* lengths = list[*p.lengths_link].value.get_if<ValueList>()) {
            for (const PropValue& len : *lengths) {
              texts.push_back(read_text(c, integer_view(len) & 0xFF));
            }
          }
        }
        value = PropValue::text_list(std::move(texts));
        break;
      }
    }
    // The value is not moved here because the fallback below still needs it when set_value refuses
    // it.
    if (auto r = set_value(list, i, value); !r) {
      // Characters outside the Basic Multilingual Plane take two code units,
      // so a text read by characters may not fit its count; it is kept at
      // the size its count gives, which is what the bytes held.
      if (auto* t = value.get_if<std::string>()) {
        *t = fit_text(*t, static_cast<std::size_t>(std::min(n, kMaxElements)));
      } else if (auto* tl = value.get_if<TextList>()) {
        for (auto& t : *tl) t = fit_text(t, std::min<std::size_t>(utf16_units(t), 0xFF));
      }
      (void)set_value(list, i, std::move(value));
    }
  }
  // The number of bytes consumed lets the caller notice a payload that is longer than the layout.
  return PayloadRead{c.short_payload, c.pos};
}

std::expected<DecodedBlock, BlockError> decode_block(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  // Each header field is clamped to the bytes present, so even empty input can be read; a missing
  // field is 0. The real length check comes once the header size is known.
  const auto kind = static_cast<std::uint16_t>(read_le(bytes.subspan(0, std::min<std::size_t>(n, 2)), 2));
  const auto requested =
      static_cast<std::uint16_t>(n > 2 ? read_le(bytes.subspan(2, std::min<std::size_t>(n - 2, 2)), 2) : 0);
  const auto g =
      static_cast<std::uint16_t>(n > 4 ? read_le(bytes.subspan(4, std::min<std::size_t>(n - 4, 2)), 2) : 0);
  const auto uid =
      static_cast<std::uint16_t>(n > 6 ? read_le(bytes.subspan(6, std::min<std::size_t>(n - 6, 2)), 2) : 0);

  DecodedBlock out;
  // Kind 0 and kinds beyond the schema are not an error: the result comes back with its default
  // outcome and nothing filled in.
  if (kind == 0 || kind > schema::kKindCount) return out;

  // The selected version may differ from the requested one. Header size, layout and the stored
  // block.version all follow the selected one.
  const schema::VersionSelection sel = schema::schema_version(kind, requested);
  const std::size_t header = kind == kConfigKind && sel.version < 4 ? 6 : 8;
  if (n < header) return std::unexpected(BlockError{BlockError::Kind::DataEndsEarly, 0});
  // The length includes the checksum byte, so the smallest valid value is header + 1, which means
  // an empty payload.
  if (g <= header) return std::unexpected(BlockError{BlockError::Kind::LengthShorterThanHeader, g});
  // More bytes than g are fine, so the caller may pass a span that runs on past the block.
  if (n < g) return std::unexpected(BlockError{BlockError::Kind::DataEndsEarly, 0});

  ConfigBlock& block = out.block;
  block.kind = kind;
  block.version = sel.version;
  block.length = g;
  block.uid = kind == kConfigKind ? 0 : uid;

  std::uint8_t sum = 0;
  for (std::size_t i = 0; i + 1 < g; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
  // With no layout found the list stays empty, and decode_payload then succeeds without consuming
  // anything.
  if (sel.found) block.props = props::block_props(kind, sel.layout, sel.version);
  // Leaves out header and checksum: g = 19 with an 8-byte header gives a payload of 10 bytes. The
  // checks above keep the subtraction from wrapping.
  const auto payload = bytes.subspan(header, g - header - 1);
  const auto read = decode_payload(block.props, payload, false);
  // Tested before the decode error, so a block with a wrong sum is reported as a mismatch even if
  // its payload could not be decoded.
  if (sum != bytes[g - 1]) {
    // One wrong byte rarely spoils every field: when the fields the kind
    // lays out fill the payload exactly, they are worth using (with a
    // warning) rather than losing every record that depends on the block.
    out.outcome = DecodedBlock::Outcome::ChecksumMismatch;
    out.fields_read = sel.found && read && !read->short_payload && read->consumed == payload.size();
    return out;
  }
  if (!read) return std::unexpected(BlockError{BlockError::Kind::DataEndsEarly, 0});
  block.short_payload = read->short_payload;
  out.outcome = DecodedBlock::Outcome::Block;
  return out;
}

}  // namespace zvd::blocks
