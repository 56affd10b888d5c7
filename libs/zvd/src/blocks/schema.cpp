/*
 * Answers lookups on block kinds and on numbered enumerations from constant tables. A kind number
 * indexes one table of names and version ranges, and an enumeration number indexes a second table
 * of spans over the item lists. The functions test the number before they index, so an unknown one
 * gives an empty result or a failed selection, not a read past the end. Item lookups by value and
 * by name both go through enum_items and search the list in order. Nothing here is mutable, so the
 * calls need no set order.
 */
#include "zvd/blocks/schema.hpp"

#include "fenwyr_core/common.hpp"

#include <array>

namespace zvd::blocks::schema {

namespace {

// The row's position is the kind number, so a row added in the middle renumbers the rows after it.
// The array length comes from kKindCount: a row too many does not compile, but a missing one
// silently leaves an empty row at the end.
struct KindRow {
  std::string_view name;
  // Lowest version accepted; schema_version refuses a nonzero version below it.
  std::uint16_t first;
  // Highest version known; a request for 0 or for anything above it selects this one.
  std::uint16_t newest;
};

// Indexed by kind; entry 0 is no kind.
constexpr std::array<KindRow, kKindCount + 1> kKinds{{
    {{}, 0, 0},
    {"Config", 2, 8},
    {"CANInterface", 2, 5},
    {"CANMessage", 4, 10},
    {"CANSignal", 1, 2},
    {"Constant", 1, 1},
    {"Counter", 2, 2},
    {"Arithmetic", 1, 2},
    {"Rational_Formula", 1, 1},
    {"Condition", 1, 1},
    {"ADC", 1, 1},
    {"Switch", 1, 1},
    {"Custom", 1, 1},
    {"SDInterface", 2, 6},
    {"SDMessage", 1, 1},
    {"CANError", 1, 1},
    {"USBInterface", 1, 1},
    {"USBMessage", 1, 1},
    {"Trigger", 1, 4},
    {"VariableAggregation", 1, 1},
    {"Timer", 1, 1},
    {"Digital_Input", 1, 1},
    {"Digital_Output", 1, 1},
    {"J1939DM", 1, 1},
    {"Accelerometer", 1, 1},
    {"Gyro", 1, 1},
    {"GNSSInterface", 1, 3},
    {"GNSSMessage", 1, 2},
    {"INTERNAL_PARAMETER", 1, 2},
    {"Config_Ftp", 1, 5},
    {"Config_Mobile", 1, 1},
    {"LED", 1, 1},
    {"LINInterface", 1, 1},
    {"LINMessage", 1, 1},
    {"CONFIG_S3", 1, 3},
    {"DAQFILE", 1, 1},
    {"DAQ", 1, 1},
    {"DAQITEM", 1, 1},
    {"TC", 1, 1},
    {"LINSignal", 1, 1},
    {"Config_WiFi", 1, 1},
    {"UDS", 1, 1},
    {"Relational_Operator", 1, 1},
    {"Orientation", 1, 2},
    {"IMU_Configuration", 1, 1},
    {"XCP", 1, 2},
    {"SIGNAL_OPERATOR", 1, 1},
    {"SIGNAL_FILTER", 1, 1},
}};

constexpr EnumItem kArithmeticAction[] = {{0, "SUM"}, {1, "SUB"}, {2, "MUL"},
                                          {3, "DIV"}, {4, "AND"}, {5, "OR"}};
// imu_transform in channels.cpp collects the blocks with values 0 to 2 and passes over those set
// to 3.
constexpr EnumItem kAxis[] = {{0, "X"}, {1, "Y"}, {2, "Z"}, {3, "IMPACT"}};
constexpr EnumItem kCanFdOption[] = {{0, "NORMAL_CAN"}, {1, "FD_CAN"}, {2, "FD_FAST_CAN"}};
constexpr EnumItem kCanType[] = {{0, "CAN"}, {1, "CAN_FD"}};
constexpr EnumItem kOperatorCondition[] = {
    {0, "EQUAL"},         {1, "GREATER"},       {2, "LESS"},
    {3, "EQUAL_GREATER"}, {4, "EQUAL_LESS"},    {5, "NOT_EQUAL"},
    {6, "NEW"},           {7, "INCREMENT"},     {8, "DECREMENT"},
    {9, "CHANGE"},        {10, "SAME"},         {11, "IN_RANGE"},
    {12, "NOT_IN_RANGE"}, {13, "IN_RANGE_INCLUSIVE"}, {14, "NOT_IN_RANGE_INCLUSIVE"}};
constexpr EnumItem kSleepMode[] = {{0, "NO_SLEEP"}, {1, "DEEP_SLEEP"}, {2, "NORMAL_SLEEP"}};
constexpr EnumItem kActiveState[] = {{0, "LOW"}, {1, "HI"}};
constexpr EnumItem kDigitalType[] = {{0, "DIGITAL"}, {1, "FREQUENCY"}, {2, "IMPULSE"}, {3, "PWM"}};
constexpr EnumItem kDirection[] = {{0, "Input"}, {1, "OutputEvent"}, {2, "OutputPeriodic"}};
// Starts at 1, so value 0 has no name here and an item's place in the list is not its value.
constexpr EnumItem kDmType[] = {{1, "DM1"}};
constexpr EnumItem kImuFace[] = {{0, "DEFAULT"}, {1, "FRONT"}, {2, "BACK"}, {3, "TOP"},
                                 {4, "BOTTOM"},  {5, "LEFT"},  {6, "RIGHT"}};
constexpr EnumItem kEncryptType[] = {{0, "No_Encryption"}, {1, "RSA"}};
constexpr EnumItem kFileType[] = {{0, "JSON"}, {1, "XML"}};
constexpr EnumItem kFilterType[] = {{0, "RANGE"}, {1, "DUAL"}, {2, "CLASSIC"}};
constexpr EnumItem kServerOption[] = {{0, "USE_SERVERNAME"}, {1, "USE_IP"}};
constexpr EnumItem kFtpMode[] = {{0, "Active"}, {1, "Passive"}};
constexpr EnumItem kFtpType[] = {{0, "FTP"}, {1, "FTPS"}};
// Item 1 was never assigned.
constexpr EnumItem kPlatform[] = {
    {0, "PORTABLE"},           {2, "STATIONARY"},         {3, "PEDESTRIAN"},
    {4, "AUTOMOTIVE"},         {5, "SEA"},                {6, "AIRBORNE_UP_TO_1g"},
    {7, "AIRBORNE_UP_TO_2g"},  {8, "AIRBORNE_UP_TO_4g"},  {9, "WRIST"},
    {10, "MOTORBIKE"},         {11, "ROBOTIC_LAWN_MOWER"}, {12, "ELECTRIC_KICK_SCOOTER"}};
// This list is enumeration 18. The channel names of GNSS messages come from kGnssMessageType,
// enumeration 40, instead.
constexpr EnumItem kGnssType[] = {{0, "GPS"},  {1, "SBAS"}, {2, "Galileo"}, {3, "BeiDou"},
                                  {4, "IMES"}, {5, "QZSS"}, {6, "GLONASS"}};
constexpr EnumItem kCoordinationFrame[] = {{0, "FLU"}, {1, "FRD"}};
constexpr EnumItem kAssignOption[] = {{0, "DEFAULT"}, {1, "MODEL"}};
constexpr EnumItem kLedState[] = {{0, "OFF"}, {1, "ON"}, {2, "NORMAL"}, {3, "FAST"}, {4, "SLOW"}};
constexpr EnumItem kLinProtocol[] = {{0, "V_1_3"}, {1, "V_2_0"}};
constexpr EnumItem kLogFormat[] = {{0, "FenwyrGeneric1"}};
constexpr EnumItem kAngle[] = {{0, "PITCH"}, {1, "ROLL"}, {2, "YAW"}};
constexpr EnumItem kCalculationMethod[] = {{0, "DEFAULT"}};
// Value 11 is matched by number in read_signal, which gives it a date and time layout; other
// values are read as singles there.
constexpr EnumItem kParameterType[] = {
    {0, "Assembly_Number"},       {1, "Batch_Number"},        {2, "Config_Version_0_3"},
    {3, "Config_Version_12_15"},  {4, "Config_Version_4_7"},  {5, "Config_Version_8_11"},
    {6, "FW_Branch"},             {7, "FW_Major"},            {8, "FW_Minor"},
    {9, "FW_Type"},               {10, "Product_Number"},     {11, "RTC"},
    {12, "Serial_Number"},        {13, "TimeStamp"},          {14, "Mobile_Loop_Status"},
    {15, "IMU_Temperature"},      {16, "MCU_Temperature"}};
// Item 0 is spelled "NO" here but "No" in kRealTimeSource. enum_item_value compares exactly, so
// neither spelling is found in the other list.
constexpr EnumItem kProtocolType[] = {{0, "NO"}, {1, "UDS"}, {2, "XCP"}};
constexpr EnumItem kRealTimeSource[] = {{0, "No"}, {1, "Mobile"}, {2, "NTP"}};
constexpr EnumItem kRemoteStorageType[] = {{0, "FTP"}, {1, "S3"}};
constexpr EnumItem kConnectionType[] = {{0, "PLAIN"}, {1, "SSL"}};
constexpr EnumItem kS3Type[] = {{0, "AWS"}, {1, "COMPATIBLE"}, {2, "GCS"}};
// read_signal_props takes 1 as little-endian and any other value as big-endian.
constexpr EnumItem kEndian[] = {{0, "MOTOROLA"}, {1, "INTEL"}};
// read_signal_props uses these numbers directly as the value type and adds 2 to get the
// ChannelKind, so renumbering the items would change how signals are decoded.
constexpr EnumItem kSignalType[] = {{0, "UNSIGNED"}, {1, "SIGNED"}, {2, "FLOAT32"}, {3, "FLOAT64"}};
constexpr EnumItem kSignalFilterType[] = {
    {0, "MOVING_AVERAGE"}, {1, "MEDIAN"}, {2, "LOW_PASS"}, {3, "HIGH_PASS"}};
constexpr EnumItem kInputType[] = {{0, "COMMON"}, {1, "MESSAGE"}};
constexpr EnumItem kOperatorType[] = {
    {0, "DIFFERENCE"}, {1, "DERIVATIVE"}, {2, "INTEGRATOR"}, {3, "ACCUMULATOR"}};
constexpr EnumItem kSleepOption[] = {{0, "NO_SLEEP"}, {1, "SLEEP_NO_RX"}};
constexpr EnumItem kTcMode[] = {
    {0, "Normal"}, {1, "NoCalibration"}, {2, "NoCJC"}, {3, "RAW"}, {4, "OnlyCJC"}};
constexpr EnumItem kTcType[] = {{0, "K"}, {1, "J"}, {2, "N"}, {3, "R"},
                                {4, "S"}, {5, "B"}, {6, "T"}, {7, "E"}};
// The names become channel names, and read_signal chooses the stored width by these numbers. An
// item added after 29 needs a case there as well, or its signal is refused as invalid.
constexpr EnumItem kGnssMessageType[] = {
    {0, "LATITUDE"},
    {1, "LONGITUDE"},
    {2, "ALTITUDE"},
    {3, "DATETIME"},
    {4, "SPEED_OVER_GROUND"},
    {5, "GROUND_DISTANCE"},
    {6, "COURSE_OVER_GROUND"},
    {7, "GEOID_SEPARATION"},
    {8, "NUMBER_SATELLITES"},
    {9, "QUALITY"},
    {10, "HORIZONTAL_ACCURACY"},
    {11, "VERTICAL_ACCURACY"},
    {12, "SPEED_ACCURACY"},
    {13, "VEHICLE_ROLL"},
    {14, "VEHICLE_PITCH"},
    {15, "VEHICLE_HEADING"},
    {16, "VEHICLE_ROLL_ACCURACY"},
    {17, "VEHICLE_PITCH_ACCURACY"},
    {18, "VEHICLE_HEADING_ACCURACY"},
    {19, "ACCELERATION_X"},
    {20, "ACCELERATION_Y"},
    {21, "ACCELERATION_Z"},
    {22, "ANGULAR_RATE_X"},
    {23, "ANGULAR_RATE_Y"},
    {24, "ANGULAR_RATE_Z"},
    {25, "GEOFENCE_1"},
    {26, "GEOFENCE_2"},
    {27, "GEOFENCE_3"},
    {28, "GEOFENCE_4"},
    {29, "GNSS_TIMESTAMP"},
};
// Numbered apart from kSignalType: FLOAT32 is 6 here and 2 there, so a value of one list must not
// be looked up in the other.
constexpr EnumItem kValueType[] = {{0, "UBYTE"},   {1, "SBYTE"},   {2, "UWORD"},
                                   {3, "SWORD"},   {4, "ULONG"},   {5, "SLONG"},
                                   {6, "FLOAT32"}, {7, "FLOAT64"}, {8, "ULONGLONG"},
                                   {9, "SLONGLONG"}};
constexpr EnumItem kWakeUpOption[] = {{0, "NO_WAKE_UP"}, {1, "WAKE_UP"}};
constexpr EnumItem kWakeupSourceType[] = {{0, "ALARM_SCHEDULE"},    {1, "ALARM_ONCE"},
                                          {2, "ALARM_AFTER_SLEEP"}, {3, "MOVEMENT"},
                                          {4, "CAN0"},              {5, "CAN1"}};
constexpr EnumItem kSecurityType[] = {{0, "Open"}, {1, "WEP"}, {2, "WPA"}, {3, "WPA2"}};

// Indexed by enumeration number.
constexpr std::array<std::span<const EnumItem>, kEnumerationCount> kEnumerations{{
    kArithmeticAction,   // 0
    kAxis,               // 1
    kCanFdOption,        // 2
    kCanType,            // 3
    kOperatorCondition,  // 4
    kSleepMode,          // 5
    kActiveState,        // 6
    kDigitalType,        // 7
    kDirection,          // 8
    kDmType,             // 9
    kImuFace,            // 10
    kEncryptType,        // 11
    kFileType,           // 12
    kFilterType,         // 13
    kServerOption,       // 14
    kFtpMode,            // 15
    kFtpType,            // 16
    kPlatform,           // 17
    kGnssType,           // 18
    kCoordinationFrame,  // 19
    kAssignOption,       // 20
    kLedState,           // 21
    kLinProtocol,        // 22
    kLogFormat,          // 23
    kAngle,              // 24
    kCalculationMethod,  // 25
    kParameterType,      // 26
    kProtocolType,       // 27
    kRealTimeSource,     // 28
    kRemoteStorageType,  // 29
    kConnectionType,     // 30
    kS3Type,             // 31
    kEndian,             // 32
    kSignalType,         // 33
    kSignalFilterType,   // 34
    kInputType,          // 35
    kOperatorType,       // 36
    kSleepOption,        // 37
    kTcMode,             // 38
    kTcType,             // 39
    kGnssMessageType,    // 40
    kValueType,          // 41
    kWakeUpOption,       // 42
    kWakeupSourceType,   // 43
    kSecurityType,       // 44
}};


}  // namespace

// Selects the version to read a block with, pulling the request into range before testing it. For
// kind 3, with versions 4 to 10, a request for 7 stays 7, 0 and 12 both become 10, and 3 fails as
// {false, 3, 0}.
VersionSelection schema_version(std::uint16_t kind, std::uint16_t version) {
  // The requested version is handed back unchanged, so the caller still has it when the kind is
  // unknown.
  if (kind == 0 || kind > kKindCount) return {false, version, 0};
  const KindRow& k = kKinds[kind];
  std::uint16_t v = version;
  // Must stay ahead of the lower bound test: 0 stands for the newest version here and would
  // otherwise be refused as too old.
  if (v == 0 || v > k.newest) v = k.newest;
  if (v < k.first) return {false, v, 0};
  // The version ranges are unbroken, so the layout is the version itself.
  return {true, v, v};
}

// The view points into a string literal of the table, so it stays valid for the whole run of the
// program.
std::optional<std::string_view> kind_name(std::uint16_t kind) {
  if (kind == 0 || kind > kKindCount) return std::nullopt;
  return kKinds[kind].name;
}

// Goes from name to kind number by a linear search; the first matching row wins. An unknown name
// gives no value.
std::optional<std::uint16_t> find_kind(std::string_view name) {
  // Starts at 1 because entry 0 has an empty name: an empty search text would match it and return
  // 0, which is no kind.
  for (std::uint16_t k = 1; k <= kKindCount; ++k) {
    if (fenwyr_core::common::equals_ignore_ascii_case(kKinds[k].name, name)) return k;
  }
  return std::nullopt;
}

// Gives both ends of the range, inclusive, as schema_version applies them.
std::optional<VersionRange> kind_versions(std::uint16_t kind) {
  if (kind == 0 || kind > kKindCount) return std::nullopt;
  return VersionRange{kKinds[kind].first, kKinds[kind].newest};
}

// The span refers to the constant lists and copies nothing. An unknown number gives an empty span,
// so the two item lookups need no check of their own: their loops simply do not run.
std::span<const EnumItem> enum_items(std::uint8_t number) {
  if (number >= kEnumerationCount) return {};
  return kEnumerations[number];
}

// Compares values instead of indexing, because a list may have gaps. In enumeration 17, value 2 is
// the second item and value 1 has no name at all.
std::optional<std::string_view> enum_item_name(std::uint8_t number, std::uint8_t value) {
  for (const EnumItem& item : enum_items(number)) {
    if (item.value == value) return item.name;
  }
  return std::nullopt;
}

// The match is exact, case included, unlike find_kind: in enumeration 1, "X" gives 0 and "x" gives
// nothing.
std::optional<std::uint8_t> enum_item_value(std::uint8_t number, std::string_view name) {
  for (const EnumItem& item : enum_items(number)) {
    if (item.name == name) return item.value;
  }
  return std::nullopt;
}

}  // namespace zvd::blocks::schema
