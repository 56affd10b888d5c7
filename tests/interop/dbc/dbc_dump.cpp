// Reads a DBC file with our parser and prints the bus database as JSON, for
// comparison with an independent DBC reader.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "dbc/from_dbc.hpp"
#include "dbc/parser.hpp"

namespace m = dbc::model;

namespace {

std::string name_or_code(std::optional<std::string_view> name, int code) {
  return name ? std::string(*name) : std::to_string(code);
}

nlohmann::json signal_json(const m::DbcSignal& s) {
  nlohmann::json j;
  j["name"] = s.Name;
  j["unit"] = s.Units;
  j["comment"] = s.Comment ? nlohmann::json(*s.Comment) : nlohmann::json(nullptr);
  j["start_bit"] = s.StartBit;
  j["bit_count"] = s.BitCount;
  j["byte_order"] = name_or_code(m::byte_order_name(s.ByteOrder), static_cast<int>(s.ByteOrder));
  j["value_type"] = name_or_code(m::value_type_name(s.ValueType), static_cast<int>(s.ValueType));
  j["type"] = name_or_code(m::signal_type_name(s.Type), static_cast<int>(s.Type));
  j["mode"] = s.Mode;
  j["min"] = s.MinValue;
  j["max"] = s.MaxValue;
  j["conversion"] = name_or_code(m::conversion_type_name(s.Conversion.Type), static_cast<int>(s.Conversion.Type));
  if (s.Conversion.Formula) {
    j["factor"] = s.Conversion.Formula->CoeffB;
    j["offset"] = s.Conversion.Formula->CoeffC;
  }
  nlohmann::json verbal = nlohmann::json::array();
  if (s.Conversion.TableVerbal) {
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dbc_dump FILE.dbc\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = dbc::parser::parse_bytes(bytes);
  if (!parsed) {
    std::fprintf(stderr, "%s\n", parsed.error().text().c_str());
    return 1;
  }
  auto db = fenwyr_files::dbc_modes::from_dbc(*parsed);
  nlohmann::json out;
  out["file_type"] = name_or_code(m::file_type_name(db.FileType), static_cast<int>(db.FileType));
  out["warnings"] = db.ImportWarnings;
  out["messages"] = nlohmann::json::array();
  for (const auto& msg : db.Messages) {
    nlohmann::json j;
    j["name"] = msg.Name;
    j["id"] = msg.CANID;
    j["msg_type"] = name_or_code(m::msg_type_name(msg.MsgType), static_cast<int>(msg.MsgType));
    j["dlc"] = msg.DLC;
    j["transmitter"] = msg.Transmitter ? nlohmann::json(*msg.Transmitter) : nlohmann::json(nullptr);
    j["comment"] = msg.Comment ? nlohmann::json(*msg.Comment) : nlohmann::json(nullptr);
    j["signals"] = nlohmann::json::array();
    for (const auto& s : msg.Items) j["signals"].push_back(signal_json(s));
    out["messages"].push_back(j);
  }
  std::cout << out.dump(1) << "\n";
  return 0;
}
