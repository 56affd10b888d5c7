// The load side for the outside checks:
//   config_load_sample <xsd> check <file>      "ok" when to_zvc gives the
//                                              very bytes back, else the
//                                              error text
//   config_load_sample <xsd> zvc <file> <out>  to_zvc of the file into out
//   config_load_sample <xsd> xml <file> <out>  to_xml of the file into out
//   config_load_sample <xsd> wake <seconds>    a configuration whose first
//                                              timer wakes at that count,
//                                              loaded; prints the wake-up
//                                              time "YYYY-MM-DD HH:MM:SS"
//   config_load_sample <xsd> v3payload         the payload of a version-3
//                                              configuration block, as hex
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "haldora_config/service.hpp"
#include "testkit/config_build.hpp"
#include "zvd/xml.hpp"
#include "zvd/zvd.hpp"

namespace {

namespace b = zvd::blocks;

// A path that cannot be opened yields an empty vector, not an error, so the commands then work on
// zero bytes.
std::vector<std::uint8_t> read_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Shared by the wake and v3payload commands, which ask for versions 8 and 3. The GUID bytes count
// up 1, 2, 3 and so on, so the output is the same on each run.
b::ConfigBlock config_block(std::uint16_t version) {
  b::ConfigBlock cb = b::new_block(b::kConfigKind, version, 0);
  (void)b::set_named(cb.props, "TimeStampPrecision", b::PropValue::u32(10));
  b::Guid g{};
  for (std::size_t i = 0; i < g.size(); ++i) g[i] = static_cast<std::uint8_t>(i + 1);
  (void)b::set_named(cb.props, "GUID", b::PropValue::guid(g));
  return cb;
}

// Returns 1 so that main can print and exit in one statement. The text goes to stderr and leaves
// stdout to the results.
int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Guards argv[1] and argv[2] only; the commands that read further arguments test argc
  // themselves, where 4 means one argument after the command.
  if (argc < 3) return fail("usage: config_load_sample <xsd> check|xml|wake|v3payload ...");
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto created = haldora_config::ConfigService::from_schema_text(text, false);
  if (!created) return fail("schema: " + created.error().text());
  // The first star unwraps the result and the second the pointer it holds. The reference depends
  // on created, which must stay in scope for all the commands.
  const auto& service = **created;
  const std::string command = argv[2];

  if (command == "check" && argc == 4) {
    const auto bytes = read_bytes(argv[3]);
    // A refused file is a normal outcome here: its error text goes to stdout and the exit code
    // stays 0, so a caller must read the text. Bytes that convert but differ print "changed".
    auto r = service.to_zvc(bytes);
    if (!r) {
      std::printf("%s\n", (*r.error()).text().c_str());
    } else {
      std::printf("%s\n", *r == bytes ? "ok" : "changed");
    }
    return 0;
  }
  if (command == "zvc" && argc == 5) {
    auto r = service.to_zvc(read_bytes(argv[3]));
    if (!r) return fail((*r.error()).text());
    std::ofstream out(argv[4], std::ios::binary);
    out.write(reinterpret_cast<const char*>(r->data()), static_cast<std::streamsize>(r->size()));
    return out ? 0 : 1;
  }
  if (command == "xml" && argc == 5) {
    auto r = service.to_xml(read_bytes(argv[3]));
    if (!r) return fail((*r.error()).text());
    std::ofstream out(argv[4], std::ios::binary);
    out << *r;
    return out ? 0 : 1;
  }
  if (command == "wake" && argc == 4) {
    // Both properties are lists with one entry each, and the entries at the same position describe
    // the same timer.
    b::ZvdConfig config(config_block(8));
    (void)b::set_named(config.config_block.props, "WakeupSourceType", b::PropValue::list({b::PropValue::u8(0)}));
    (void)b::set_named(config.config_block.props, "WakeupParameter",
                       b::PropValue::list({b::PropValue::u32(static_cast<std::uint32_t>(std::stoul(argv[3])))}));
    (void)config.add_block(b::new_block(16, 0, 2));
    auto zvc = zvd::zvd::encode_config(config, true);
    if (!zvc) return fail(zvc.error().text());
    haldora_model::project::Project project;
    if (auto r = service.load_into(project, *zvc, false); !r) return fail((*r.error()).text());
    const auto& t = project.general.wake_time;
    // The time of day is one count of seconds, split by integer division: 45296 gives 45296 / 3600
    // = 12, 754 % 60 = 34 and 45296 % 60 = 56, so 12:34:56.
    std::printf("%04d-%02u-%02u %02u:%02u:%02u\n", static_cast<int>(t.date.year()),
                static_cast<unsigned>(t.date.month()), static_cast<unsigned>(t.date.day()), t.seconds_of_day / 3600,
                t.seconds_of_day / 60 % 60, t.seconds_of_day % 60);
    return 0;
  }
  if (command == "v3payload") {
    b::ConfigBlock cb = config_block(3);
    auto bytes = zvd::zvd::encode_block(cb);
    if (!bytes) return fail(bytes.error().text());
    // Leaves out the first six bytes and the last one; a block of 10 bytes prints bytes 6, 7 and
    // 8. Writing i + 1 < size avoids size - 1, which would wrap around for an empty vector.
    for (std::size_t i = 6; i + 1 < bytes->size(); ++i) std::printf("%02x", (*bytes)[i]);
    std::printf("\n");
    return 0;
  }
  return fail("unknown command");
}
