// Imports an ARXML file and prints each cluster's bus database as JSON, for
// comparison with an independent ARXML reader.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "../common/database_json.hpp"
#include "fenwyr_files/arxml.hpp"

// Only JSON goes to standard output and messages go to standard error, so a script can parse the
// output directly. Returns 2 for wrong arguments, 1 when the file does not open or import.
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
  // Set to an array first, so that a file without clusters prints [] and the key is still there.
  out["clusters"] = nlohmann::json::array();
  for (const auto& cluster : imported->clusters) out["clusters"].push_back(interop::database_json(cluster.database));
  std::cout << out.dump(1) << "\n";
  return 0;
}
