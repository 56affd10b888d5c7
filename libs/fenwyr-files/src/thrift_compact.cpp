/*
 * Encodes Thrift compact protocol output by appending to a string the caller owns. Field methods
 * go through field_header, which writes ids as differences from the previous id of the same
 * struct. The stack of last ids therefore has one entry per open struct, and each begin_struct
 * call needs its end_struct.
 */
#include "fenwyr_files/thrift_compact.hpp"

namespace fenwyr_files::thrift {

// Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC
// 0x02.
void append_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// Folds the sign into the lowest bit so small negatives stay short: 0, -1, 1, -2 give 0, 1, 2, 3.
// The left shift is done unsigned so that it cannot overflow.
std::uint64_t zigzag(std::int64_t value) {
  return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

CompactWriter::CompactWriter(std::string& out) : out_(out) { last_ids_.push_back(0); }

void CompactWriter::field_header(CompactType type, std::int16_t id) {
  std::int16_t& last = last_ids_.back();
  const int delta = static_cast<int>(id) - static_cast<int>(last);
  // Id 4 after id 1 packs the difference 3 into the high nibble. Steps above 15, repeated ids and
  // descending ids take the long form with the full id.
  if (delta > 0 && delta <= 15) {
    out_.push_back(static_cast<char>((delta << 4) | static_cast<int>(type)));
  } else {
    out_.push_back(static_cast<char>(type));
    append_varint(out_, zigzag(id));
  }
  last = id;
}

void CompactWriter::field_i16(std::int16_t id, std::int16_t value) {
  field_header(CompactType::I16, id);
  append_varint(out_, zigzag(value));
}

void CompactWriter::field_i32(std::int16_t id, std::int32_t value) {
  field_header(CompactType::I32, id);
  append_varint(out_, zigzag(value));
}

void CompactWriter::field_i64(std::int16_t id, std::int64_t value) {
  field_header(CompactType::I64, id);
  append_varint(out_, zigzag(value));
}

void CompactWriter::field_bool(std::int16_t id, bool value) {
  // A boolean field carries its value in the type nibble and has no body.
  field_header(value ? CompactType::BoolTrue : CompactType::BoolFalse, id);
}

void CompactWriter::field_binary(std::int16_t id, std::string_view value) {
  field_header(CompactType::Binary, id);
  element_binary(value);
}

void CompactWriter::begin_struct_field(std::int16_t id) {
  field_header(CompactType::Struct, id);
  // Pushed only after the header, which must be counted against the parent's last id.
  last_ids_.push_back(0);
}

void CompactWriter::begin_list_field(std::int16_t id, CompactType element, std::uint32_t size) {
  field_header(CompactType::List, id);
  if (size < 15) {
    out_.push_back(static_cast<char>((size << 4) | static_cast<std::uint32_t>(element)));
  } else {
    // A high nibble of 15 announces a separate size, so 14 is the largest size that fits in the
    // one byte.
    out_.push_back(static_cast<char>(0xF0 | static_cast<std::uint32_t>(element)));
    append_varint(out_, size);
  }
}

void CompactWriter::element_i32(std::int32_t value) { append_varint(out_, zigzag(value)); }

void CompactWriter::element_binary(std::string_view value) {
  append_varint(out_, value.size());
  out_.append(value);
}

void CompactWriter::begin_struct_element() { last_ids_.push_back(0); }

void CompactWriter::end_struct() {
  out_.push_back(static_cast<char>(CompactType::Stop));
  // The parent's last id is on top again, so its next field continues from there.
  if (!last_ids_.empty()) last_ids_.pop_back();
}

}  // namespace fenwyr_files::thrift
