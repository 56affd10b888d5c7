/*
 * Turns a DbcDatabase into one JSON object: database_json walks the messages and has signal_json
 * convert each of their items. Both write enum values through name_or_code and optional strings
 * through optional_text. Each key is set for every message and signal, with null or an empty array
 * where the model holds nothing, so a comparison can rely on the same shape throughout.
 */
#pragma once
// The bus database as JSON, printed by the interop dump programs so that the
// Python checks can compare our reading with an independent reader's.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dbc/model.hpp"

namespace interop {

// The result is a string in both cases: a value without a name appears as its decimal code, such
// as "7", so it still shows up in a comparison.
inline std::string name_or_code(std::optional<std::string_view> name, int code) {
  return name ? std::string(*name) : std::to_string(code);
}

// Keeps an absent text apart from an empty one: the first becomes null, the second "".
inline nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

inline nlohmann::json signal_json(const dbc::model::DbcSignal& s) {
  namespace m = dbc::model;
  nlohmann::json j;
  j["name"] = s.Name;
  j["unit"] = s.Units;
  j["comment"] = optional_text(s.Comment);
  j["start_bit"] = s.StartBit;
  j["bit_count"] = s.BitCount;
  j["byte_order"] = name_or_code(m::byte_order_name(s.ByteOrder), static_cast<int>(s.ByteOrder));
  j["value_type"] = name_or_code(m::value_type_name(s.ValueType), static_cast<int>(s.ValueType));
  j["type"] = name_or_code(m::signal_type_name(s.Type), static_cast<int>(s.Type));
  j["mode"] = s.Mode;
  j["min"] = s.MinValue;
  j["max"] = s.MaxValue;
  j["conversion"] = name_or_code(m::conversion_type_name(s.Conversion.Type), static_cast<int>(s.Conversion.Type));
  // Without a formula the value is the raw number: factor 1, offset 0.
  j["factor"] = s.Conversion.Formula ? s.Conversion.Formula->CoeffB : 1.0;
  j["offset"] = s.Conversion.Formula ? s.Conversion.Formula->CoeffC : 0.0;
  nlohmann::json verbal = nlohmann::json::array();
  if (s.Conversion.TableVerbal) {
    // Each entry is added as a pair, value first and text second, in the order of the table. A
    // signal without a table keeps the empty array.
    for (const auto& e : s.Conversion.TableVerbal->Entries) verbal.push_back({e.value, e.text});
  }
  j["verbal"] = verbal;
  nlohmann::json numeric = nlohmann::json::array();
  if (s.Conversion.TableNumeric) {
    for (const auto& p : *s.Conversion.TableNumeric) numeric.push_back({p.x, p.y});
  }
  j["numeric"] = numeric;
  return j;
}

// The database's file type and messages with their signals.
inline nlohmann::json database_json(const dbc::model::DbcDatabase& db) {
  namespace m = dbc::model;
  nlohmann::json out;
  out["file_type"] = name_or_code(m::file_type_name(db.FileType), static_cast<int>(db.FileType));
  out["messages"] = nlohmann::json::array();
  for (const auto& msg : db.Messages) {
    nlohmann::json j;
    j["name"] = msg.Name;
    j["id"] = msg.CANID;
    j["msg_type"] = name_or_code(m::msg_type_name(msg.MsgType), static_cast<int>(msg.MsgType));
    j["dlc"] = msg.DLC;
    j["transmitter"] = optional_text(msg.Transmitter);
    j["comment"] = optional_text(msg.Comment);
    j["signals"] = nlohmann::json::array();
    for (const auto& s : msg.Items) j["signals"].push_back(signal_json(s));
    out["messages"].push_back(j);
  }
  return out;
}

}  // namespace interop
