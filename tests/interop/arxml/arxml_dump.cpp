// Imports an ARXML file and prints each cluster's bus database as JSON, for
// comparison with an independent ARXML reader.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "fenwyr_files/arxml.hpp"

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
  j["factor"] = s.Conversion.Formula ? s.Conversion.Formula->CoeffB : 1.0;
  j["offset"] = s.Conversion.Formula ? s.Conversion.Formula->CoeffC : 0.0;
  nlohmann::json verbal = nlohmann::json::array();
  if (s.Conversion.TableVerbal) {
    for (const auto& e : s.Conversion.TableVerbal->Entries) verbal.push_back({e.value, e.text});
  }
  j["verbal"] = verbal;
  return j;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: arxml_dump FILE.arxml\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto imported = fenwyr_files::arxml::import_arxml(std::move(text));
  if (!imported) {
    std::fprintf(stderr, "%s\n", imported.error().text().c_str());
    return 1;
  }
  nlohmann::json out;
  out["warnings"] = imported->warnings;
  out["clusters"] = nlohmann::json::array();
  for (const auto& cluster : imported->clusters) {
    const auto& db = cluster.database;
    nlohmann::json c;
    c["file_type"] = name_or_code(m::file_type_name(db.FileType), static_cast<int>(db.FileType));
    c["messages"] = nlohmann::json::array();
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
      c["messages"].push_back(j);
    }
    out["clusters"].push_back(c);
  }
  std::cout << out.dump(1) << "\n";
  return 0;
}
