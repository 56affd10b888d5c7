#pragma once
// Writer of the Thrift compact protocol, just enough of it for the metadata
// structures of a Parquet file: structs, lists, 32/64-bit integers, strings
// and booleans. Values are appended to a byte string the caller owns.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fenwyr_files::thrift {

// Type codes of the compact protocol as they appear in field and list headers.
enum class CompactType : std::uint8_t {
  Stop = 0,
  BoolTrue = 1,
  BoolFalse = 2,
  Byte = 3,
  I16 = 4,
  I32 = 5,
  I64 = 6,
  Double = 7,
  Binary = 8,
  List = 9,
  Set = 10,
  Map = 11,
  Struct = 12,
};

// Unsigned LEB128 ("varint") and zigzag forms used by the protocol.
void append_varint(std::string& out, std::uint64_t value);
std::uint64_t zigzag(std::int64_t value);

class CompactWriter {
 public:
  // Starts a top-level struct; end it with end_struct().
  explicit CompactWriter(std::string& out);

  void field_i16(std::int16_t id, std::int16_t value);
  void field_i32(std::int16_t id, std::int32_t value);
  void field_i64(std::int16_t id, std::int64_t value);
  void field_bool(std::int16_t id, bool value);
  void field_binary(std::int16_t id, std::string_view value);

  // A struct-valued field; its own fields follow, then end_struct().
  void begin_struct_field(std::int16_t id);
  // A list-valued field of `size` elements of type `element`.
  void begin_list_field(std::int16_t id, CompactType element, std::uint32_t size);

  // List elements.
  void element_i32(std::int32_t value);
  void element_binary(std::string_view value);
  // A struct element of a list; its fields follow, then end_struct().
  void begin_struct_element();

  // Writes the stop byte of the innermost open struct.
  void end_struct();
  // Structs still open (0 once the top-level struct is ended).
  std::size_t depth() const { return last_ids_.size(); }

 private:
  void field_header(CompactType type, std::int16_t id);

  std::string& out_;
  // Last field id written in each open struct; field ids are written as
  // deltas from it.
  std::vector<std::int16_t> last_ids_;
};

}  // namespace fenwyr_files::thrift
