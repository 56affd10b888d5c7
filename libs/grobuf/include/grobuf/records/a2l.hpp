#pragma once
// The records of an A2L description imported into a project: the entry (file
// names and one module), the module's measurements and characteristics
// (A2lItem), its compu methods by name, the warnings of its import and the
// settings of its XCP or CCP slaves. The types are plain records of this
// library.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dbc/model.hpp"
#include "grobuf/records.hpp"
#include "grobuf/records/list.hpp"
#include "grobuf/records/xcp.hpp"

namespace grobuf::records {

// ---------------------------------------------------------------------------
// Import warnings

enum class ErrorType : std::uint8_t { Warning = 0, Error = 1 };

struct ImportWarning {
  std::string Message;
  records::ErrorType ErrorType = records::ErrorType::Warning;
  friend bool operator==(const ImportWarning&, const ImportWarning&) = default;
};

std::expected<ImportWarning, GroBufError> read_import_warning(const GroValue& value);
GroValue write_import_warning(const ImportWarning& warning, const GroValue* earlier);
// The ErrorLog member's value: an Object whose Log is an Array of warnings.
std::expected<std::vector<ImportWarning>, GroBufError> read_error_log(const GroValue& value);
// Always an Object, holding an empty Log Array for an empty list.
GroValue write_error_log(const std::vector<ImportWarning>& log, const GroValue* earlier);
bool import_warnings_eq(const std::vector<ImportWarning>& a, const std::vector<ImportWarning>& b);

// ---------------------------------------------------------------------------
// Items

enum class DataType : std::uint8_t {
  UBYTE = 0,
  SBYTE = 1,
  UWORD = 2,
  SWORD = 3,
  ULONG = 4,
  SLONG = 5,
  A_UINT64 = 6,
  A_INT64 = 7,
  FLOAT32_IEEE = 8,
  FLOAT64_IEEE = 9,
};

// A measurement or a characteristic. The compu method is shared: copies of
// an item, and the module's map, may hold the same one.
struct A2lItem {
  std::string Name;
  std::string LongIdentifier;
  std::string Description;
  std::string Units;
  std::uint32_t EcuAddress = 0;
  records::DataType DataType = records::DataType::UBYTE;
  dbc::model::DbcByteOrder ByteOrder = dbc::model::DbcByteOrder::Intel;
  double MinValue = 0.0;
  double MaxValue = 0.0;
  std::shared_ptr<const records::CompuMethod> CompuMethod;
  std::uint8_t Daq = 0;
  std::uint16_t Size = 0;
  std::optional<std::uint64_t> BitMask;
};

// Fails when the value is not an Object, or when its compu method fails with
// anything but Expected.
std::expected<A2lItem, GroBufError> read_a2l_item(const GroValue& value);
GroValue write_a2l_item(const A2lItem& item, const GroValue* earlier);
// Texts, numbers and enumerations equal (floats by ==), compu methods both
// absent or equal, bit masks both absent or equal.
bool a2l_item_eq(const A2lItem& a, const A2lItem& b);
bool compu_method_eq(const CompuMethod& a, const CompuMethod& b);

// The Measurements or Characteristics member (a record list).
std::vector<A2lItem> read_a2l_items(const codec::Object& object, MemberName name);
void write_a2l_items(ObjectWriter& w, MemberName name, const std::vector<A2lItem>& items,
                     const std::vector<A2lItem>* previous);

// ---------------------------------------------------------------------------
// Compu methods by name

// Compu methods found by name, kept in insertion order.
class CompuMethodMap {
 public:
  using Entry = std::pair<std::string, std::shared_ptr<const CompuMethod>>;

  // A new name is appended; a name already held takes the new method in its
  // first place.
  void insert(std::string name, std::shared_ptr<const CompuMethod> method);
  // Null when the name is not held.
  std::shared_ptr<const CompuMethod> find(std::string_view name) const;

  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // The same names with equal compu methods, whatever their order.
  friend bool operator==(const CompuMethodMap& a, const CompuMethodMap& b);

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

// ---------------------------------------------------------------------------
// Module and entry

struct A2lModule {
  std::string Name;
  std::vector<A2lItem> Measurements;
  std::vector<A2lItem> Characteristics;
  CompuMethodMap CompuMethods;
  std::vector<ImportWarning> ErrorLog;
  // One per XCP or CCP slave; the record's XcpSettings member repeats the
  // first.
  std::vector<XcpSettings> XcpSettingsList;
};

struct A2lEntry {
  std::optional<std::string> FileName;
  std::optional<std::string> FileNameSerialized;
  std::optional<A2lModule> Module;
};

// Fails only when the value is not an Object; a Module that is not one reads
// as no module.
std::expected<A2lEntry, GroBufError> read_a2l_file(const GroValue& value);
std::expected<A2lModule, GroBufError> read_a2l_module(const GroValue& value);
GroValue write_a2l_file(const A2lEntry& entry, const GroValue* earlier);
bool a2l_module_eq(const A2lModule& a, const A2lModule& b);

}  // namespace grobuf::records
