// Reads a DBC file with our parser and prints the bus database as JSON, for
// comparison with an independent DBC reader.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "../common/database_json.hpp"
#include "dbc/from_dbc.hpp"
#include "dbc/parser.hpp"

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
  nlohmann::json out = interop::database_json(db);
  out["warnings"] = db.ImportWarnings;
  std::cout << out.dump(1) << "\n";
  return 0;
}
