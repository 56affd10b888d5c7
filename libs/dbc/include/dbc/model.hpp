#pragma once
// The in-memory bus database models: DbcDatabase for CAN-style databases
// (DBC, ARXML, UDS mode messages, databases rebuilt from a configuration) and
// LdfFile for LIN. Plain owned data: copies are deep and nothing is shared.
//
// Field names are the member names under which the project archive stores
// them. Enumerations are held as one byte so that a stored number outside the
// named range survives a round trip; the archive stores the named ones by
// their names (see *_name / *_from_name).
//
// Equality is field by field in declaration order: lists element by element,
// optional values equal when both absent or both present and equal, texts by
// their bytes, floats by value (a NaN never equals anything, so a record with
// a NaN is not equal to its own copy).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbc::model {

// Kind of a CAN-style database.
enum class DbcFileType : std::uint8_t {
  None = 0,
  Generic = 1,
  CAN = 2,
  CANFD = 3,
  LIN = 4,
  J1939 = 5,
  Ethernet = 6,
  FlexRay = 7,
  KanCan = 8,
};
inline constexpr int kDbcFileTypeCount = 9;

// Frame format of a message. For plain CAN and CAN FD the code is the
// extended flag plus 2 for CAN FD.
enum class DbcMsgType : std::uint8_t {
  Standard = 0,
  Extended = 1,
  CanFDStandard = 2,
  CanFDExtended = 3,
  J1939PG = 4,
  Lin = 5,
  KanCan = 6,
  reserved = 7,
};
inline constexpr int kDbcMsgTypeCount = 8;
// The archive records call it the message type.
using DbcMessageType = DbcMsgType;

// Role of a signal in multiplexing.
enum class DbcSignalType : std::uint8_t {
  Standard = 0,
  Mode = 1,           // the multiplexer switch
  ModeDependent = 2,  // present only at one multiplexer value (`Mode`)
};
inline constexpr int kDbcSignalTypeCount = 3;

enum class DbcByteOrder : std::uint8_t {
  Intel = 0,     // little-endian
  Motorola = 1,  // big-endian
};
inline constexpr int kDbcByteOrderCount = 2;

enum class DbcValueType : std::uint8_t {
  Unsigned = 0,
  Signed = 1,
  IEEEFloat = 2,
  IEEEDouble = 3,
  ASCII = 4,
  BYTES = 5,
};
inline constexpr int kDbcValueTypeCount = 6;

// Which parts of a SignalConversion apply. Kinds that include the formula
// have odd codes.
enum class ConversionType : std::uint8_t {
  None = 0,
  Formula = 1,
  TableNumeric = 2,
  FormulaAndTableNumeric = 3,
  TableVerbal = 4,
  FormulaAndTableVerbal = 5,
};
inline constexpr int kConversionTypeCount = 6;

// The names under which the enumerations are stored; nullopt for a code
// outside the named range.
std::optional<std::string_view> file_type_name(DbcFileType v);
std::optional<std::string_view> msg_type_name(DbcMsgType v);
std::optional<std::string_view> signal_type_name(DbcSignalType v);
std::optional<std::string_view> byte_order_name(DbcByteOrder v);
std::optional<std::string_view> value_type_name(DbcValueType v);
std::optional<std::string_view> conversion_type_name(ConversionType v);

// The value stored under a name, compared exactly; nullopt for other names.
std::optional<DbcFileType> file_type_from_name(std::string_view name);
std::optional<DbcMsgType> msg_type_from_name(std::string_view name);
std::optional<DbcSignalType> signal_type_from_name(std::string_view name);
std::optional<DbcByteOrder> byte_order_from_name(std::string_view name);
std::optional<DbcValueType> value_type_from_name(std::string_view name);
std::optional<ConversionType> conversion_type_from_name(std::string_view name);

// One point of an interpolation table: raw x gives physical y.
struct NumericPoint {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const NumericPoint&, const NumericPoint&) = default;
};

// One text for a raw value.
struct VerbalEntry {
  double value = 0.0;
  std::string text;
  friend bool operator==(const VerbalEntry&, const VerbalEntry&) = default;
};

struct VerbalTable {
  // Sorted ascending by value in the total order of doubles, one per value
  // (the first text met for a value wins).
  std::vector<VerbalEntry> Entries;
  // The same pairs in the order they were met, one per value. DBC imports
  // leave it empty.
  std::vector<VerbalEntry> Pairs;
  friend bool operator==(const VerbalTable&, const VerbalTable&) = default;
};

// physical = (A·x² + B·x + C) / (D·x² + E·x + F)
struct ConversionFormula {
  std::optional<std::string> FormulaText;
  double CoeffA = 0.0;
  double CoeffB = 0.0;
  double CoeffC = 0.0;
  double CoeffD = 0.0;
  double CoeffE = 0.0;
  double CoeffF = 0.0;
  friend bool operator==(const ConversionFormula&, const ConversionFormula&) = default;
};

// A linear scaling physical = factor × raw + offset as a formula.
ConversionFormula linear_formula(double factor, double offset);

struct SignalConversion {
  // Sorted ascending by x, no two points with the same x.
  std::optional<std::vector<NumericPoint>> TableNumeric;
  std::optional<VerbalTable> TableVerbal;
  std::optional<ConversionFormula> Formula;
  ConversionType Type = ConversionType::None;
  friend bool operator==(const SignalConversion&, const SignalConversion&) = default;
};

// Equality of two conversions, as the archive writers use it to decide
// whether a stored conversion is kept.
bool signal_eq(const SignalConversion& a, const SignalConversion& b);

struct DbcSignal {
  std::string Name;
  std::string Units;
  std::optional<std::string> Comment;
  SignalConversion Conversion;
  double MinValue = 0.0;
  double MaxValue = 0.0;
  // For a ModeDependent signal the multiplexer value at which it is present.
  std::uint64_t Mode = 0;
  // Identifier of the owning message where the builder records it.
  std::int32_t Ident = 0;
  // DBC convention: Intel gives the least significant bit, Motorola the start
  // bit as the DBC file writes it.
  std::uint16_t StartBit = 0;
  std::uint16_t BitCount = 0;
  bool IsSnapshot = false;
  DbcByteOrder ByteOrder = DbcByteOrder::Intel;
  bool Log = false;
  DbcSignalType Type = DbcSignalType::Standard;
  DbcValueType ValueType = DbcValueType::Unsigned;
  std::uint8_t ItemType = 0;
  // UDS service of a mode message signal: 0x22, 0x23, or 0.
  std::uint8_t UDS = 0;
  friend bool operator==(const DbcSignal&, const DbcSignal&) = default;
};

struct DbcMessage {
  std::string Name;
  std::vector<DbcSignal> Items;
  std::optional<std::string> Transmitter;
  std::optional<std::string> Comment;
  // The bare identifier (at most 29 bits); MsgType tells whether it is
  // extended.
  std::uint32_t CANID = 0;
  bool Log = false;
  DbcMsgType MsgType = DbcMsgType::Standard;
  // Data length in bytes, not the CAN DLC code.
  std::uint8_t DLC = 0;
  friend bool operator==(const DbcMessage&, const DbcMessage&) = default;
};

struct DbcDatabase {
  std::vector<std::string> Nodes;
  std::string FileName;
  std::string FileNameSerialized;
  std::vector<DbcMessage> Messages;
  std::vector<std::string> ImportWarnings;
  DbcFileType FileType = DbcFileType::None;
  friend bool operator==(const DbcDatabase&, const DbcDatabase&) = default;
};

struct LdfSignal {
  std::string Name;
  std::string Units;
  std::optional<std::string> Comment;
  SignalConversion Conversion;
  std::optional<std::string> SourceNode;
  // Subscribing nodes joined by ";".
  std::optional<std::string> ReceiverNodes;
  double MinValue = 0.0;
  double MaxValue = 0.0;
  std::uint16_t StartBit = 0;
  std::uint16_t BitCount = 0;
  bool Log = false;
  std::uint8_t ItemType = 0;
  friend bool operator==(const LdfSignal&, const LdfSignal&) = default;
};

struct LdfMessage {
  std::string Name;
  std::vector<LdfSignal> Items;
  std::optional<std::string> Publisher;
  std::optional<std::string> Comment;
  std::int32_t ID = 0;
  bool Log = false;
  std::uint8_t DLC = 0;
  friend bool operator==(const LdfMessage&, const LdfMessage&) = default;
};

struct LdfSlot {
  std::string Frame;
  std::int16_t Delay = 0;  // milliseconds
  std::int16_t FrameID = 0;
  std::uint8_t DLC = 0;
  friend bool operator==(const LdfSlot&, const LdfSlot&) = default;
};

struct LdfScheduleTable {
  std::string Name;
  std::vector<LdfSlot> Slots;
  friend bool operator==(const LdfScheduleTable&, const LdfScheduleTable&) = default;
};

struct LdfFile {
  std::string FileName;
  std::string FileNameSerialized;
  std::vector<LdfMessage> Messages;
  std::vector<LdfScheduleTable> Tables;
  std::vector<std::string> ImportWarnings;
  // Two LIN databases are the same when their frames and schedule tables
  // are; file names and warnings do not count.
  friend bool operator==(const LdfFile& a, const LdfFile& b) {
    return a.Messages == b.Messages && a.Tables == b.Tables;
  }
};

// The total order of doubles: -NaN, -inf, negatives, -0, +0, positives, +inf,
// NaN. Value lists keyed by doubles are kept in this order.
bool total_less(double a, double b);
// Equal in the total order (same bits for everything but NaN payloads).
bool total_equal(double a, double b);

// Inserts (value, text) into a list kept sorted by value in the total order;
// when the value is already there the list is left unchanged, so the first
// text for a value wins. Returns whether it inserted.
bool insert_sorted(std::vector<VerbalEntry>& list, double value, std::string text);
bool insert_sorted(std::vector<NumericPoint>& list, double x, double y);

// The same list as inserting every entry in turn with insert_sorted gives
// (sorted in the total order, the first entry for a value kept), built in
// O(n log n) whatever order the entries come in.
void sort_first_wins(std::vector<VerbalEntry>& list);
void sort_first_wins(std::vector<NumericPoint>& list);

}  // namespace dbc::model

namespace fenwyr_files::dbc_modes {

// The state every builder of a DbcDatabase starts from: the single node
// "Fenwyr_Logger", empty names, no messages, no warnings, file type None.
dbc::model::DbcDatabase new_database();

}  // namespace fenwyr_files::dbc_modes
