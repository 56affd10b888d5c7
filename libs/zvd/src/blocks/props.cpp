/*
 * Holds static per-kind tables of properties and turns them into the starting property list of a
 * block, fitted to the layout version asked for. block_props is the entry point: it rejects kinds
 * without a table slot, then serves a copy from a cache keyed by kind and layout. On a miss,
 * make_block_props walks the kind's rows in payload order, skips those newer than the layout, adds
 * the rest and then applies the notes, which refer to properties by name. The cache and the set of
 * interned keys are shared by all callers, and both are touched under one mutex.
 */
#include "zvd/blocks/props.hpp"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>

#include "zvd/blocks/schema.hpp"

namespace zvd::blocks::props {

namespace {

// ---------------------------------------------------------------------------
// Table vocabulary. One row per property of a kind's newest version, in
// payload order; `from` is the first version that has it (0: every version).

enum class DefKind : std::uint8_t { None, U8, U16, U32, Bool, Item };

// A default in table form, small enough for constexpr rows; default_of turns it into a PropValue.
// With kind None the value is ignored, so a row without a default differs from one whose default
// is 0 or false.
struct Def {
  DefKind kind = DefKind::None;
  // For Item this is the item's number; the enumeration it belongs to is taken from the row's
  // kind. For Bool it is 0 or 1.
  std::uint32_t value = 0;
};

// The helpers below fill this aggregate by position, so a field added or moved here must be
// matched in each of them. Names must stay unique within a table, because counts and notes find
// their property by name.
struct Row {
  // A view of a string literal. Finished properties view the same characters, so a row must not be
  // given a name from a temporary string.
  std::string_view name;
  Mode mode = Mode::Scalar;
  // Either one of the k constants or a bare enumeration number from E(). Both share this one byte
  // and are told apart by value alone.
  std::uint8_t kind = kU8;
  CountSpec::Kind count = CountSpec::Kind::None;
  std::uint16_t fixed = 0;
  // Used with CountSpec::Kind::Property. In the tables below the counting row stands before the
  // rows it counts and is present in every version that has them; keep both true when adding rows.
  std::string_view count_name;
  Def def;
  // Compared with the requested layout, not with the row's position. A row from version 5 is left
  // out at layout 4 and present at 5 and above.
  std::uint16_t from = 0;
};

// Selects which field of the finished property a note changes and, with it, how the note's arg is
// read. KeepDefault has no arg.
enum class NoteKind : std::uint8_t { Group, Name, KeepDefault, Lengths };

// Applied after the list is built, from version `from` on.
struct Note {
  NoteKind kind;
  std::string_view prop;
  std::string_view arg;  // group name, XML name, or the lengths property
  // Works like Row::from, but for the note alone: the property may exist in earlier versions
  // without the change.
  std::uint16_t from = 0;
};

constexpr Def u8d(std::uint32_t v) { return {DefKind::U8, v}; }
constexpr Def u16d(std::uint32_t v) { return {DefKind::U16, v}; }
constexpr Def u32d(std::uint32_t v) { return {DefKind::U32, v}; }
constexpr Def boold(bool v) { return {DefKind::Bool, v ? 1u : 0u}; }
constexpr Def item(std::uint32_t v) { return {DefKind::Item, v}; }

// Scalar.
constexpr Row S(std::string_view n, std::uint8_t k, std::uint16_t from = 0) {
  return {n, Mode::Scalar, k, CountSpec::Kind::None, 0, {}, {}, from};
}
// Scalar with a default.
constexpr Row SD(std::string_view n, std::uint8_t k, Def d, std::uint16_t from = 0) {
  // The default's type is given separately from k, and nothing here checks that they agree, so kU8
  // needs u8d, kU16 needs u16d, and an enumeration needs item.
  return {n, Mode::Scalar, k, CountSpec::Kind::None, 0, {}, d, from};
}
// Text counted by a property.
constexpr Row T(std::string_view n, std::string_view count, std::uint16_t from = 0) {
  // Mode stays Scalar: the counting property gives the length of one text, unlike TL, where it
  // gives the number of texts.
  return {n, Mode::Scalar, kText, CountSpec::Kind::Property, 0, count, {}, from};
}
// List counted by a property.
constexpr Row L(std::string_view n, std::uint8_t k, std::string_view count, std::uint16_t from = 0) {
  return {n, Mode::List, k, CountSpec::Kind::Property, 0, count, {}, from};
}
// List of a fixed number of items.
constexpr Row LF(std::string_view n, std::uint8_t k, std::uint16_t count, std::uint16_t from = 0) {
  // The count is part of the row itself, so count_name stays empty and no other property has to
  // exist.
  return {n, Mode::List, k, CountSpec::Kind::Fixed, count, {}, {}, from};
}
// Text list counted by a property.
constexpr Row TL(std::string_view n, std::string_view count, std::uint16_t from = 0) {
  // The count says how many texts there are. Their individual lengths come from a second list,
  // tied to this one with a lengths() note.
  return {n, Mode::TextList, kText, CountSpec::Kind::Property, 0, count, {}, from};
}

// Lists given the same group name belong together item by item. In these tables such lists also
// share one count property, which keeps them equally long.
constexpr Note group(std::string_view prop, std::string_view name, std::uint16_t from = 0) {
  return {NoteKind::Group, prop, name, from};
}
// Replaces the name but leaves the key alone, so the property's key is still the one made from the
// table's name.
constexpr Note xml_name(std::string_view prop, std::string_view name, std::uint16_t from = 0) {
  return {NoteKind::Name, prop, name, from};
}
constexpr Note keep_default(std::string_view prop) { return {NoteKind::KeepDefault, prop, {}, 0}; }
// Here prop is the text list and of is the list holding the length of each text.
constexpr Note lengths(std::string_view prop, std::string_view of, std::uint16_t from = 0) {
  return {NoteKind::Lengths, prop, of, from};
}

// Returns its argument unchanged; it marks a kind in a table as an enumeration number. The same
// number reaches PropValue::enumeration when the row has an item() default.
constexpr std::uint8_t E(std::uint8_t number) { return number; }  // enumeration N

// ---------------------------------------------------------------------------
// The kinds.

constexpr Row kConfig[] = {
    S("GUID", kGuid),
    S("InterfaceCount", kU16),
    S("NameSize", kU8),
    T("Name", "NameSize"),
    S("TimeStampSize", kU8),
    S("TimeStampPrecision", kU32),
    S("SleepMode", E(5), 3),
    S("ConfigurationVersion", kU16, 4),
    S("CANPositiveTimeout", kU16, 5),
    S("CANSilentDelay", kU16, 5),
    S("CANReceiveTimeout", kU16, 5),
    S("WakeUpSourceListSize", kU8, 5),
    L("WakeupSourceType", E(43), "WakeUpSourceListSize", 5),
    L("WakeupParameter", kU32, "WakeUpSourceListSize", 6),
    S("EncryptType", E(11), 7),
    S("EncryptKeySize", kU16, 7),
    T("EncryptKey", "EncryptKeySize", 7),
    S("LockDevice", kBool, 7),
    S("EncryptDataLog", kBool, 7),
    S("NTPServerSize", kU8, 8),
    T("NTPServer", "NTPServerSize", 8),
};
// The group starts with the version that pairs the two lists.
constexpr Note kConfigNotes[] = {
    group("WakeupSourceType", "WAKEUP_SOURCE", 6),
    group("WakeupParameter", "WAKEUP_SOURCE", 6),
};

// Layouts up to 2 give the first 13 rows, 3 gives 16, 4 gives 19 and 5 gives all 25. The five
// lists at the end take their length from FilterCount.
constexpr Row kCanInterface[] = {
    S("Type", E(3)),
    S("PhysicalNumber", kU8),
    S("CANBusSpeed", kU32),
    S("CANFDBusSpeed", kU32),
    S("CANFDNonISO", kBool),
    S("TSeg1", kU8),
    S("TSeg2", kU8),
    S("SJW", kU8),
    S("TSeg1FD", kU8),
    S("TSeg2FD", kU8),
    S("SJWFD", kU8),
    S("SilentMode", kBool),
    S("Autodetect", kBool),
    S("WakeUpOption", E(42), 3),
    S("SleepOption", E(37), 3),
    S("SleepNoActivityTime", kU16, 3),
    S("Prescaler", kU8, 4),
    S("PrescalerFD", kU8, 4),
    S("UseBitTiming", kBool, 4),
    S("FilterCount", kU8, 5),
    L("ID1", kU32, "FilterCount", 5),
    L("ID2", kU32, "FilterCount", 5),
    L("Accept", kBool, "FilterCount", 5),
    L("FilterType", E(13), "FilterCount", 5),
    L("Extended", kBool, "FilterCount", 5),
};
// All five lists are counted by FilterCount, so entry i of each describes the same HW_FILTER. A
// new per-filter list needs both a row with that count and a note here.
constexpr Note kCanInterfaceNotes[] = {
    group("ID1", "HW_FILTER", 5),        group("ID2", "HW_FILTER", 5),
    group("Accept", "HW_FILTER", 5),     group("FilterType", "HW_FILTER", 5),
    group("Extended", "HW_FILTER", 5),
};

// DLC has two roles: it is a value with default 8 and the count of DefaultHex. The three Custom
// lists do not follow it; they hold 8 items each whatever DLC says.
constexpr Row kCanMessage[] = {
    S("MessageIdentStart", kU32),
    SD("MessageIdentEnd", kU32, u32d(4294967295u)),
    S("Direction", E(8)),
    SD("DLC", kU8, u8d(8)),
    S("IsExtended", kBool),
    S("InterfaceUID", kU16),
    S("Period", kU32),
    S("TriggeringMessageUniqueID", kU16),
    L("DefaultHex", kU8, "DLC"),
    LF("CustomAlgorithm", kU8, 8),
    LF("CustomBytePosition", kU8, 8),
    LF("CustomDataSize", kU8, 8),
    S("CANFD_Option", E(2)),
    S("InputMessageUID", kU16),
    S("NameSize", kU8, 5),
    T("Name", "NameSize", 5),
    S("isJ1939", kBool, 6),
    S("J1939Source", kU8, 6),
    S("J1939Destination", kU8, 6),
    S("Downsampling", kU32, 7),
    S("Delay", kU32, 8),
    S("NextOutputMessageID", kU16, 8),
    S("ResponseUID", kU16, 9),
    S("ResponseTimeout", kU32, 9),
    S("ResponseAttempts", kU16, 9),
    S("ResponseObligatory", kU8, 9),
    S("Protocol_Type", E(27), 10),
};
// Shared by the CANMessage, SDMessage and USBMessage tables. MessageIdentEnd also has a default in
// those tables but gets no such note, so its omit_when_default stays as add_prop left it.
constexpr Note kKeepDlc[] = {keep_default("DLC")};

constexpr Row kCanSignal[] = {
    S("InputType", E(35)),
    S("InputUID", kU16),
    S("MessageUID", kU16),
    S("StartBit", kU16),
    S("BitCount", kU8),
    S("Endian", E(32)),
    S("DefaultValue", kF32),
    S("ParA", kF32),
    S("ParB", kF32),
    S("SignalType", E(33)),
    S("NameSize", kU8, 2),
    T("Name", "NameSize", 2),
};

constexpr Row kConstant[] = {S("Value", kF32)};

constexpr Row kCounter[] = {
    S("Seed", kU16),
    S("Cycle", kU16),
    S("MaxValue", kU32),
    S("InitialValue", kU32),
};

constexpr Row kArithmetic[] = {
    S("Input1UID", kU16),
    S("Input2UID", kU16),
    S("ArithmeticAction", E(0), 2),
};

constexpr Row kRationalFormula[] = {
    S("InputUID", kU16), S("ParA", kF32), S("ParB", kF32), S("ParC", kF32),
    S("ParD", kF32),     S("ParE", kF32), S("ParF", kF32),
};

constexpr Row kCondition[] = {
    S("Input1UID", kU16),
    S("Input2UID", kU16),
    S("InputConditionUID1", kU16),
    S("InputConditionUID2", kU16),
    S("OperatorCondition", E(4)),
};

constexpr Row kAdc[] = {
    S("PhysicalNumber", kU8),
    S("Rate", kU16),
    S("ParA", kF32),
    S("ParB", kF32),
};

// InputCount sizes both lists, so an input and its case value sit at the same index. No note puts
// them in a group.
constexpr Row kSwitch[] = {
    S("InputSwitchUID", kU16),
    S("InputDefaultUID", kU16),
    S("InputCount", kU8),
    L("InputUID", kU16, "InputCount"),
    L("CaseValue", kI32, "InputCount"),
};

constexpr Row kCustom[] = {
    S("CustomID", kU16),
    S("CustomCodeVersion", kU16),
    S("InputCount", kU8),
    L("InputUID", kU16, "InputCount"),
};

// Version 6 adds the enable and disable lists in the middle: PartitionID
// (version 4) and the post-log flags (version 5) stay after them.
constexpr Row kSdInterface[] = {
    S("MaxLogSize", kU32),
    S("MaxLogTime", kU32),
    S("LogFormat", E(23)),
    S("PreLogTime", kU32, 3),
    S("PostLogTime", kU32, 3),
    S("IsPostTimeFromEnableStart", kBool, 3),
    S("NumberOfLogs", kU32, 3),
    S("IsEnableCreateNewLog", kBool, 3),
    S("InitialEnableState", kBool, 3),
    S("EnableUIDCount", kU8, 6),
    S("DisableUIDCount", kU8, 6),
    L("EnableUIDs", kU16, "EnableUIDCount", 6),
    L("DisableUIDs", kU16, "DisableUIDCount", 6),
    S("PartitionID", kU8, 4),
    S("PostLogOnlyOnEnable", kBool, 5),
    S("PostLogContinuous", kBool, 5),
};
// Each list gets a group and a singular name. The notes start at version 6 because that is where
// the rows themselves start.
constexpr Note kSdInterfaceNotes[] = {
    group("EnableUIDs", "EnableUID", 6),
    group("DisableUIDs", "DisableUID", 6),
    xml_name("EnableUIDs", "EnableUID", 6),
    xml_name("DisableUIDs", "DisableUID", 6),
};

// Close to the CANMessage layout but not the same: Direction has a default here, item 2 of
// enumeration 8, and the Custom lists are absent. A change to one table does not carry over to the
// other.
constexpr Row kSdMessage[] = {
    S("MessageIdentStart", kU32),
    SD("MessageIdentEnd", kU32, u32d(4294967295u)),
    SD("Direction", E(8), item(2)),
    SD("DLC", kU8, u8d(8)),
    S("IsExtended", kBool),
    S("InterfaceUID", kU16),
    S("Period", kU32),
    S("TriggeringMessageUniqueID", kU16),
    L("DefaultHex", kU8, "DLC"),
    S("InputMessageUID", kU16),
};

constexpr Row kCanError[] = {S("InterfaceID", kU16)};

constexpr Row kUsbMessage[] = {
    S("MessageIdentStart", kU32),
    SD("MessageIdentEnd", kU32, u32d(4294967295u)),
    S("Direction", E(8)),
    SD("DLC", kU8, u8d(8)),
    S("IsExtended", kBool),
    S("InterfaceUID", kU16),
    S("Period", kU32),
    L("DefaultHex", kU8, "DLC"),
    S("InputUID", kU16),
};

// Payload order decides the place of a row, not its meaning: InputUID3 came with version 4 and so
// stands at the end, away from the first two inputs.
constexpr Row kTrigger[] = {
    S("KeepActiveTime", kU32),
    S("DoNotActivateTimeout", kU32),
    S("InputUID1", kU16),
    S("InputUID2", kU16),
    S("OperatorCondition", E(4)),
    S("NameSize", kU8, 2),
    T("Name", "NameSize", 2),
    S("ConditionAcceptanceTime", kU32, 3),
    S("MaximumTriggeringCount", kU16, 3),
    S("TriggerCountResetUID", kU16, 3),
    S("ImpulseOnTrue", kBool, 3),
    S("InputUID3", kU16, 4),
};

constexpr Row kVariableAggregation[] = {
    S("DefaultValue", kF32),
    S("InputUID", kU16),
    S("NewValCondition", kU8),
    S("NewValTimeout", kU16),
    S("NewValAggregation", kU8),
};

constexpr Row kTimer[] = {
    S("Timeout", kI32),
    S("AutoEnable", kBool),
    S("InitialEnable", kBool),
    S("EnableUID", kU16),
    S("DisableUID", kU16),
};

// SamplingRate defaults to 100, and its note below clears omit_when_default for it. The same name
// in other tables has no default.
constexpr Row kDigitalInput[] = {
    S("PhysicalNumber", kU8),
    SD("SamplingRate", kU16, u16d(100)),
    S("DigitalType", E(7)),
    S("ActiveState", E(6)),
};
constexpr Note kDigitalInputNotes[] = {keep_default("SamplingRate")};

constexpr Row kDigitalOutput[] = {
    S("PhysicalNumber", kU8),
    S("DigitalType", E(7)),
    S("PWMFrequency", kU32),
    S("ActiveState", E(6)),
    S("InitialState", E(6)),
    S("InputUID", kU16),
};

constexpr Row kJ1939Dm[] = {
    S("DMType", E(9)),
    S("Source", kU8),
    S("InputUID", kU16),
};

// Accelerometer and Gyro share one layout.
constexpr Row kInertialAxis[] = {
    S("PhysicalNumber", kU8),
    S("Axis", E(1)),
    S("SamplingRate", kU16),
    S("RangeHi", kF32),
    S("RangeLow", kF32),
};

// Layouts up to 1 have just the first two rows, 2 has 18 and 3 has all 19. Two separate counts are
// at work: GNSS_SystemCount sizes Type and the channel lists, GeofenceCount sizes the coordinates
// and radius.
constexpr Row kGnssInterface[] = {
    S("PhysicalNumber", kU8),
    S("SamplingRate", kU16),
    SD("Platform", E(17), item(4), 2),
    S("MinimumSat", kU8, 2),
    S("FilterCourseOverGround", kBool, 2),
    S("FilterVelocity", kBool, 2),
    S("AutomaticMountAlignment", kBool, 2),
    S("MountYaw", kF32, 2),
    S("MountPitch", kF32, 2),
    S("MountRoll", kF32, 2),
    S("GNSS_SystemCount", kU8, 2),
    L("Type", E(18), "GNSS_SystemCount", 2),
    L("ChannelMin", kU8, "GNSS_SystemCount", 2),
    L("ChannelMax", kU8, "GNSS_SystemCount", 2),
    S("GeofenceCount", kU8, 2),
    L("Latitude", kF32, "GeofenceCount", 2),
    L("Longitude", kF32, "GeofenceCount", 2),
    L("Radius", kU16, "GeofenceCount", 2),
    S("IMU_Enable", kBool, 3),
};
// Two groups in one kind, each made of the three lists that share a count. Mixing lists of
// different counts in a group would pair entries that need not exist.
constexpr Note kGnssInterfaceNotes[] = {
    group("Type", "GNSS_System", 2),      group("ChannelMin", "GNSS_System", 2),
    group("ChannelMax", "GNSS_System", 2), group("Latitude", "Geofence", 2),
    group("Longitude", "Geofence", 2),    group("Radius", "Geofence", 2),
};

constexpr Row kGnssMessage[] = {
    S("InterfaceUID", kU16),
    S("Type", E(40)),
    S("InputUID", kU16, 2),
};

constexpr Row kInternalParameter[] = {
    S("Parameter_Type", E(26)),
    S("Value_Type", E(41)),
    S("SamplingRate", kU16),
    S("InputUID", kU16, 2),
};

// Each text is preceded by its own size row. UploadResume, from version 3, defaults to true, while
// the other flags carry no default at all.
constexpr Row kConfigFtp[] = {
    S("ServerName_IP_Connection_Option", E(14)),
    S("ServerIPSize", kU8),
    T("ServerIP", "ServerIPSize"),
    S("ServerNameSize", kU8),
    T("ServerName", "ServerNameSize"),
    S("Mode", E(15)),
    S("Type", E(16)),
    S("Port", kU16),
    S("UserSize", kU8),
    T("User", "UserSize"),
    S("PassSize", kU8),
    T("Pass", "PassSize"),
    S("StatusSendTime", kU32),
    S("ConfigurationCheckTime", kU32),
    S("FirmwareCheckTime", kU32),
    S("AutomaticFirmwareUpdate", kBool),
    S("EncryptPass", kBool, 2),
    SD("UploadResume", kBool, boold(true), 3),
    S("NameSize", kU8, 4),
    T("Name", "NameSize", 4),
    S("UploadAllLogsBeforeSleep", kBool, 5),
};

constexpr Row kConfigMobile[] = {
    S("UseAPN", kBool),
    S("APNSize", kU8),
    T("APN", "APNSize"),
    S("UserSize", kU8),
    T("User", "UserSize"),
    S("PassSize", kU8),
    T("Pass", "PassSize"),
    S("PinSize", kU8),
    T("PIN", "PinSize"),
    S("RealTimeSource", E(28)),
    S("NoCommunicationRestartTimeOut", kU32),
};

constexpr Row kLed[] = {
    S("PhysicalNumber", kU8),
    S("AssignOption", E(20)),
    S("InputUIDActive", kU16),
    S("InputUIDDeactive", kU16),
    S("ActiveTimeout", kU32),
    S("DeactiveTimeout", kU32),
    S("WhenActive", E(21)),
    S("WhenDeactive", E(21)),
    S("WhenNotActive", E(21)),
};

constexpr Row kLinInterface[] = {
    S("PhysicalNumber", kU8),
    S("MasterMode", kU8),
    S("BitRate", kU16),
    S("ProtocolVersion", E(22)),
    S("Time_Base", kU16),
    S("Time_Jitter", kU16),
};

// The identifiers are one byte wide here, against kU32 in the CAN tables, so their defaults use
// u8d.
constexpr Row kLinMessage[] = {
    S("InterfaceID", kU16),
    SD("MessageIdentStart", kU8, u8d(0)),
    SD("MessageIdentEnd", kU8, u8d(64)),
    S("Respond", kU8),
    SD("DLC", kU8, u8d(3)),
    L("DefaultHex", kU8, "DLC"),
    S("Delay", kU16),
    S("ScheduleTablePosition", kU16),
    S("InputUID", kU16),
    S("NameSize", kU8),
    T("Name", "NameSize"),
};
// All three defaulted rows of the table get the note, unlike the CAN message tables, where DLC
// alone does.
constexpr Note kLinMessageNotes[] = {
    keep_default("MessageIdentStart"),
    keep_default("MessageIdentEnd"),
    keep_default("DLC"),
};

// RootCertificateSize is a kU16, so that text can be longer than the 255 a kU8 size allows.
// UploadAllLogsBeforeSleep has an explicit default of false, which default_of returns as a value,
// whereas a row without a default yields nullopt.
constexpr Row kConfigS3[] = {
    S("S3Type", E(31)),
    S("EndPointSize", kU8),
    T("EndPoint", "EndPointSize"),
    S("BucketSize", kU8),
    T("Bucket", "BucketSize"),
    S("RegionSize", kU8),
    T("Region", "RegionSize"),
    S("ConnectionType", E(30)),
    S("ConnectionPort", kU16),
    S("AccessKeySize", kU8),
    T("AccessKey", "AccessKeySize"),
    S("SecretKeySize", kU8),
    T("SecretKey", "SecretKeySize"),
    S("ConfigurationCheckTime", kU32),
    S("FirmwareCheckTime", kU32),
    S("StatusSendTime", kU32),
    S("AutomaticFirmwareUpdate", kBool),
    S("EncryptPass", kBool),
    S("KeepLogFilesOnDevice", kBool),
    S("RootCertificateSize", kU16),
    T("RootCertificate", "RootCertificateSize"),
    SD("UploadAllLogsBeforeSleep", kBool, boold(false), 2),
    SD("UploadLogs", kBool, boold(true), 3),
    SD("UploadStatus", kBool, boold(true), 3),
};

constexpr Row kDaqFile[] = {
    S("NameSize", kU8),
    T("Name", "NameSize"),
    S("UploadRate", kU32),
    S("InputUID", kU16),
    S("InputTypeID", kU16),
    S("FileType", E(12)),
};

constexpr Row kDaq[] = {
    S("Number", kU16),
    S("SamplingRate", kU32),
};

constexpr Row kDaqItem[] = {
    S("DAQID", kU16),
    S("NameSize", kU8),
    T("Name", "NameSize"),
    S("InputUID", kU16),
};

constexpr Row kTc[] = {
    S("PhysicalNumber", kU8),
    S("Type", E(39)),
    S("Mode", E(38)),
    S("Rate", kU16),
    S("ParA", kF32),
    S("ParB", kF32),
};

constexpr Row kLinSignal[] = {
    S("InputUID", kU16),
    S("MessageUID", kU16),
    S("StartBit", kU16),
    S("BitCount", kU8),
    S("Endian", E(32)),
    S("DefaultValue", kF32),
    S("ParA", kF32),
    S("ParB", kF32),
    S("SignalType", E(33)),
    S("NameSize", kU8),
    T("Name", "NameSize"),
};

constexpr Row kConfigWifi[] = {
    S("NameSize", kU8),
    T("Name", "NameSize"),
    S("UseDHCP", kBool),
    S("SSIDSize", kU8),
    T("SSID", "SSIDSize"),
    S("SecurityType", E(44)),
    S("PSKSize", kU8),
    T("PSK", "PSKSize"),
    S("StaticIP", kIpv4),
    S("Gateway", kIpv4),
    S("Mask", kIpv4),
    S("DNS", kIpv4),
    S("RealTimeSource", E(28)),
    S("NoCommunicationRestartTimeOut", kU32),
    S("RemoteStorageType", E(29)),
};

constexpr Row kUds[] = {
    S("NameSize", kU8),
    T("Name", "NameSize"),
    S("TesterMessageUID", kU16),
    S("ModuleMessageUID", kU16),
    S("FirstUDSMessageUID", kU16),
    S("TesterPresentTime", kU16),
    S("NoResponseTimeout", kU16),
};

constexpr Row kRelationalOperator[] = {
    S("InputUID1", kU16),
    S("InputUID2", kU16),
    S("RelationalOperator", E(4)),
};

constexpr Row kOrientation[] = {
    S("PhysicalNumber", kU8),
    S("CalculationMethod", E(25)),
    S("Angle", E(24)),
    S("SamplingRate", kU16),
    S("InputSpeedUID", kU16, 2),
};

constexpr Row kImuConfiguration[] = {
    S("PhysicalNumber", kU8),
    S("IMUXPlusFace", E(10)),
    S("IMUZPlusFace", E(10)),
    S("UseManualOffset", kBool),
    S("RollManualOffset", kF32),
    S("PitchManualOffset", kF32),
    S("YawManualOffset", kF32),
    S("UseManualGyroBiasCompensation", kBool),
    S("GyroXBias", kF32),
    S("GyroYBias", kF32),
    S("GyroZBias", kF32),
    S("CoordinationFrame", E(19)),
};

// SeedKeyCount sizes four lists at once: the two UID lists, the name lengths and the names.
// DAQMessageUID has its own count and is present in every version.
constexpr Row kXcp[] = {
    S("NameSize", kU8),
    T("Name", "NameSize"),
    S("TesterMessageUID", kU16),
    S("ModuleMessageUID", kU16),
    S("FirstMessageUID", kU16),
    S("TesterPresentTime", kU16),
    S("DAQMessageCount", kU8),
    L("DAQMessageUID", kU16, "DAQMessageCount"),
    S("NoResponseTimeout", kU16),
    S("SeedKeyCount", kU8, 2),
    L("SeedMessageUID", kU16, "SeedKeyCount", 2),
    L("KeyMessageUID", kU16, "SeedKeyCount", 2),
    L("UnlockFileNameSize", kU8, "SeedKeyCount", 2),
    TL("UnlockFileName", "SeedKeyCount", 2),
};
// UnlockFileNameSize is left out of SEED_KEY and is reached through the lengths link instead. At
// layout 2 UnlockFileName is at index 13 and its link points to index 12; at layout 1 neither row
// exists and the version 2 notes are skipped.
constexpr Note kXcpNotes[] = {
    group("DAQMessageUID", "DAQMessageUID"),
    group("SeedMessageUID", "SEED_KEY", 2),
    group("KeyMessageUID", "SEED_KEY", 2),
    group("UnlockFileName", "SEED_KEY", 2),
    lengths("UnlockFileName", "UnlockFileNameSize", 2),
};

constexpr Row kSignalOperator[] = {
    S("InputUID", kU16),
    S("Operator_Type", E(36)),
    S("InitialValue", kF32),
    S("NameSize", kU8),
    T("Name", "NameSize"),
};

constexpr Row kSignalFilter[] = {
    S("InputUID", kU16),
    S("Filter_Type", E(34)),
    S("InitialValue", kF32),
    S("WindowSize", kU8),
    S("Alpha", kF32),
    S("NameSize", kU8),
    T("Name", "NameSize"),
};

// Non-owning views of the arrays above, which live as long as the program. In kTables the position
// is the kind number: a row inserted in the middle shifts all later kinds, and slots left off the
// end would silently become empty tables.
struct KindTable {
  std::span<const Row> rows;
  std::span<const Note> notes;
};

// Indexed by kind; kinds without properties have empty rows.
constexpr std::array<KindTable, schema::kKindCount + 1> kTables{{
    {},                                           // 0: no kind
    {kConfig, kConfigNotes},                      // 1 Config
    {kCanInterface, kCanInterfaceNotes},          // 2 CANInterface
    {kCanMessage, kKeepDlc},                      // 3 CANMessage
    {kCanSignal, {}},                             // 4 CANSignal
    {kConstant, {}},                              // 5 Constant
    {kCounter, {}},                               // 6 Counter
    {kArithmetic, {}},                            // 7 Arithmetic
    {kRationalFormula, {}},                       // 8 Rational_Formula
    {kCondition, {}},                             // 9 Condition
    {kAdc, {}},                                   // 10 ADC
    {kSwitch, {}},                                // 11 Switch
    {kCustom, {}},                                // 12 Custom
    {kSdInterface, kSdInterfaceNotes},            // 13 SDInterface
    {kSdMessage, kKeepDlc},                       // 14 SDMessage
    {kCanError, {}},                              // 15 CANError
    {{}, {}},                                     // 16 USBInterface
    {kUsbMessage, kKeepDlc},                      // 17 USBMessage
    {kTrigger, {}},                               // 18 Trigger
    {kVariableAggregation, {}},                   // 19 VariableAggregation
    {kTimer, {}},                                 // 20 Timer
    {kDigitalInput, kDigitalInputNotes},          // 21 Digital_Input
    {kDigitalOutput, {}},                         // 22 Digital_Output
    {kJ1939Dm, {}},                               // 23 J1939DM
    {kInertialAxis, {}},                          // 24 Accelerometer
    {kInertialAxis, {}},                          // 25 Gyro
    {kGnssInterface, kGnssInterfaceNotes},        // 26 GNSSInterface
    {kGnssMessage, {}},                           // 27 GNSSMessage
    {kInternalParameter, {}},                     // 28 INTERNAL_PARAMETER
    {kConfigFtp, {}},                             // 29 Config_Ftp
    {kConfigMobile, {}},                          // 30 Config_Mobile
    {kLed, {}},                                   // 31 LED
    {kLinInterface, {}},                          // 32 LINInterface
    {kLinMessage, kLinMessageNotes},              // 33 LINMessage
    {kConfigS3, {}},                              // 34 CONFIG_S3
    {kDaqFile, {}},                               // 35 DAQFILE
    {kDaq, {}},                                   // 36 DAQ
    {kDaqItem, {}},                               // 37 DAQITEM
    {kTc, {}},                                    // 38 TC
    {kLinSignal, {}},                             // 39 LINSignal
    {kConfigWifi, {}},                            // 40 Config_WiFi
    {kUds, {}},                                   // 41 UDS
    {kRelationalOperator, {}},                    // 42 Relational_Operator
    {kOrientation, {}},                           // 43 Orientation
    {kImuConfiguration, {}},                      // 44 IMU_Configuration
    {kXcp, kXcpNotes},                            // 45 XCP
    {kSignalOperator, {}},                        // 46 SIGNAL_OPERATOR
    {kSignalFilter, {}},                          // 47 SIGNAL_FILTER
}};

// Picks the value's type from the default's own kind, not from the row's, so the two must agree in
// the table.
std::optional<PropValue> default_of(const Row& row) {
  switch (row.def.kind) {
    case DefKind::None: return std::nullopt;
    // The cast keeps the low 8 bits, so u8d must be given at most 255: a table value of 300 would
    // arrive as 44.
    case DefKind::U8: return PropValue::u8(static_cast<std::uint8_t>(row.def.value));
    case DefKind::U16: return PropValue::u16(static_cast<std::uint16_t>(row.def.value));
    case DefKind::U32: return PropValue::u32(row.def.value);
    case DefKind::Bool: return PropValue::boolean(row.def.value != 0);
    case DefKind::Item:
      // Both numbers are needed: SDMessage's Direction gives enumeration(2, 8), item 2 of
      // enumeration 8.
      return PropValue::enumeration(static_cast<std::uint8_t>(row.def.value), row.kind);
  }
  return std::nullopt;
}

CountSpec count_of(const Row& row) {
  switch (row.count) {
    case CountSpec::Kind::None: return CountSpec::none();
    case CountSpec::Kind::Fixed: return CountSpec::fixed_count(row.fixed);
    case CountSpec::Kind::Property: return CountSpec::property(row.count_name);
  }
  // Reached just for a value outside the enumeration; the cases above return for each named kind.
  return CountSpec::none();
}

// The lower-case key of a schema name, kept as long as the program lives
// (like the lists made from the tables), so that the schema's properties
// can view it. Only called while made_mutex is held.
std::string_view schema_key(std::string_view name) {
  // One set serves all kinds, so a name such as NameSize is stored once however many tables use
  // it.
  static std::set<std::string, std::less<>> keys;
  // If the key is already there, insert returns the existing element. Set elements do not move
  // when others are added, so views handed out earlier stay valid; a vector of strings would not
  // guarantee that.
  return *keys.insert(property_key(name)).first;
}

// Builds in two passes, rows then notes, because a lengths link needs the final positions. For
// Config, layout 2 yields 6 properties, 5 yields 13, 6 yields 14 and 8 or more yields all 21. The
// caller must hold made_mutex, since schema_key changes a shared set.
PropertyList make_block_props(std::uint16_t kind, std::uint16_t layout) {
  PropertyList list;
  // No range check here: block_props has already refused 0 and kinds past the table.
  const KindTable& table = kTables[kind];
  list.reserve(table.rows.size());
  for (const Row& row : table.rows) {
    // Skipping keeps the order of the remaining rows. In SDInterface, PartitionID is at index 9
    // for layouts 4 and 5 and moves to 13 at layout 6, when four rows enter before it.
    if (row.from != 0 && row.from > layout) continue;
    // Schema defaults are small numbers that every count holds, so adding
    // a row cannot be refused.
    const std::size_t before = list.size();
    (void)add_prop(list, row.name, row.mode, row.kind, count_of(row), default_of(row));
    // Without a new element, back() would be the previous row's property, and the lines below
    // would rename that one.
    if (list.size() == before) continue;
    // The names come from the tables, not from a text of the property's
    // own: the copies of the list then share them.
    Property& p = list.back();
    p.key = schema_key(row.name);
    p.name = row.name;
    // Drops the property's own copy of its names once key and name no longer view it. Doing this
    // before both are reassigned could leave them pointing at freed text.
    p.own_names.reset();
  }
  for (const Note& note : table.notes) {
    if (note.from != 0 && note.from > layout) continue;
    const auto at = find_prop(list, note.prop);
    // A note whose property is not in the list is skipped without any error, so a row renamed
    // without its notes quietly loses its group, name or link.
    if (!at) continue;
    // The reference stays good for the whole switch, because notes change properties but add none.
    Property& p = list[*at];
    switch (note.kind) {
      case NoteKind::Group: p.group = note.arg; break;
      case NoteKind::Name: p.name = note.arg; break;
      case NoteKind::KeepDefault: p.omit_when_default = false; break;
      // Stores a position in the list rather than a pointer, so the link still holds in copies. It
      // breaks if a property is later inserted or removed ahead of the target.
      case NoteKind::Lengths: p.lengths_link = find_prop(list, note.arg); break;
    }
  }
  return list;
}

}  // namespace

// Returns an independent list that the caller may change freely. A layout above a kind's newest
// version gives the same properties as the newest one, and an unknown kind gives an empty list.
PropertyList block_props(std::uint16_t kind, std::uint16_t layout,
                         [[maybe_unused]] std::uint16_t version) {
  // This check guards the unchecked index into kTables.
  if (kind == 0 || kind > schema::kKindCount) return {};
  // Every block of one kind and layout starts from the same list; it is
  // made once and copied, since readers and builders make blocks by the
  // ten thousand.
  static std::mutex made_mutex;
  // Entries are kept until the program ends. The shared_ptr lets a caller go on reading a list
  // after releasing the lock.
  static std::map<std::uint32_t, std::shared_ptr<const PropertyList>> made;
  // The kind takes the high 16 bits and the layout the low 16, so no two pairs collide: kind 13
  // with layout 6 gives 13 * 65536 + 6 = 851974.
  const std::uint32_t key = std::uint32_t{kind} << 16 | layout;
  std::shared_ptr<const PropertyList> list;
  {
    std::lock_guard lock(made_mutex);
    auto& slot = made[key];
    // Building under the lock means that two threads asking for the same list make it once, and it
    // also protects the key set in schema_key. If building throws, the slot stays null and the
    // next call tries again.
    if (!slot) slot = std::make_shared<const PropertyList>(make_block_props(kind, layout));
    list = slot;
  }
  // The copy is made after the lock is released, so long copies do not hold up other threads.
  // Reading without the lock works because the cached list is const and is not changed once
  // stored.
  return *list;
}

}  // namespace zvd::blocks::props
