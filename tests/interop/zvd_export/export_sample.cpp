// Writes a sample log and exports it with the export driver:
//   zvd_export_sample <folder> [<example log> <its DBC>]
// gives <folder>/plain.mf4, compressed.mf4 and values.csv from a generated
// log, and example.mf4, example_dz.mf4 (compressed) and example.csv from the
// example log with every message of its database selected (bus by message:
// see examples/README.md).
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "dbc/from_dbc.hpp"
#include "dbc/parser.hpp"
#include "export_fixture.hpp"
#include "zvd/export_driver.hpp"

namespace ef = export_fixture;
namespace fx = fenwyr_files::export_;

// Both logs take the same path: open a reader, fill an ExportSelection with messages and their
// channels, then call export_log once per output file. main first builds its own log from
// generated records, writes it into the folder and reads it back from there. export_example runs
// only after those exports have succeeded, and takes its selection from a parsed DBC instead of
// fixed signals. The first error is printed and ends the run with status 1.
int export_example(const std::filesystem::path& dir, const char* log, const char* dbc_path) {
  std::ifstream in(dbc_path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = dbc::parser::parse_bytes(text);
  if (!parsed) {
    std::fprintf(stderr, "dbc does not parse\n");
    return 1;
  }
  const auto db = fenwyr_files::dbc_modes::from_dbc(*parsed);
  auto selection = std::make_shared<fx::ExportSelection>();
  for (const auto& m : db.Messages) {
    // A message's bus is picked by its name: "Battery" goes to 1, "CCVS" to 2 and all others to 0.
    const std::uint8_t bus = m.Name == "Battery" ? 1 : m.Name == "CCVS" ? 2 : 0;
    auto& entry = fx::message_entry(selection->messages, bus, m);
    for (const auto& s : m.Items) fx::add_message_channels(entry, s);
  }
  auto reader = zvd::reader::open_file(log);
  if (!reader) {
    std::fprintf(stderr, "%s\n", reader.error().text().c_str());
    return 1;
  }
  fx::ExportOptions options;
  options.temp_folder = dir / "spill";
  options.selection = selection;
  const std::pair<const char*, bool> outputs[] = {
      {"example.mf4", false}, {"example_dz.mf4", true}, {"example.csv", false}};
  // One options object serves all outputs, so the compression flag is set anew on each pass; the
  // CSV pass turns it off again.
  for (auto [name, compress] : outputs) {
    options.use_mf4_compression = compress;
    if (auto r = zvd::export_::export_log(*reader, options, dir / name, "", {}); !r) {
      std::fprintf(stderr, "%s: %s\n", name, r.error().text().c_str());
      return 1;
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  // The example log and its DBC come as a pair, so three arguments in total (one extra path alone)
  // are refused.
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: zvd_export_sample <folder> [<example log> <its DBC>]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::vector<testkit::LogBytes> records;
  for (std::uint32_t i = 0; i < 3000; ++i) {
    // Each round advances by 37 and places its three records at t, t + 11 and t + 23, so times
    // rise strictly through the whole list: 1000, 1011, 1023, then 1037.
    const std::uint32_t t = 1000 + 37 * i;
    records.push_back(testkit::sample_f32(ef::kAdc, t, static_cast<float>(std::sin(i * 0.01) * 12.0)));
    records.push_back(ef::speed_sample(t + 11, static_cast<std::uint16_t>(i * 7 % 65536)));
    // The largest value is 2999 * 13 = 38987, which fits 16 bits without wrapping.
    const auto rpm = static_cast<std::uint16_t>(i * 13);
    // The value goes low byte first: i = 300 gives 3900 = 0x0F3C, stored as 0x3C, 0x0F. The third
    // byte keeps only the low 8 bits of i, here 44.
    records.push_back(testkit::can_record(ef::kCanMsg, t + 23, 0x100, 0,
                                          {static_cast<std::uint8_t>(rpm), static_cast<std::uint8_t>(rpm >> 8),
                                           static_cast<std::uint8_t>(i), 0, 0, 0, 0, 0}));
  }
  testkit::ZvdLogBuilder builder(ef::zc::config_area(ef::config()));
  builder.records(records);
  const auto log_path = builder.write(dir / "Trip_1234567_20251216_162000.zvd");

  auto reader = zvd::reader::open_file(log_path);
  if (!reader) {
    std::fprintf(stderr, "%s\n", reader.error().text().c_str());
    return 1;
  }
  auto selection = std::make_shared<fx::ExportSelection>();
  // The id must stay equal to the 0x100 of the generated CAN records, and the two signals below
  // cover the bytes filled there: 16 bits from bit 0 and 8 bits from bit 16.
  auto& entry = fx::message_entry(selection->messages, 0, ef::message("Engine", 0x100));
  fx::add_message_channels(entry, ef::signal("RPM", 0, 16, 0.25));
  fx::add_message_channels(entry, ef::signal("Gear", 16, 8, 1.0, -1.0));

  fx::ExportOptions options;
  options.temp_folder = dir / "spill";
  options.selection = selection;
  const std::pair<const char*, bool> mf4[] = {{"plain.mf4", false}, {"compressed.mf4", true}};
  for (auto [name, compress] : mf4) {
    options.use_mf4_compression = compress;
    options.mf4_block_limit = 4096;  // several data blocks, so data lists too
    if (auto r = zvd::export_::export_log(*reader, options, dir / name, "", {}); !r) {
      std::fprintf(stderr, "%s: %s\n", name, r.error().text().c_str());
      return 1;
    }
  }
  // The options still hold the compression flag and block limit left by the last MF4 pass.
  if (auto r = zvd::export_::export_log(*reader, options, dir / "values.csv", "", {}); !r) {
    std::fprintf(stderr, "csv: %s\n", r.error().text().c_str());
    return 1;
  }
  // The example's status becomes the status of the whole run.
  if (argc == 4) return export_example(dir, argv[2], argv[3]);
  return 0;
}
