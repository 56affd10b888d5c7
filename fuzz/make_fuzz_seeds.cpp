// Writes the generated seeds of the libFuzzer targets: small, valid inputs
// that reach deep into each parser (J1939 broadcasts and diagnostic
// multi-frame traffic in logs, encrypted logs under the harness key, every
// configuration block kind, an A2L module with items, JTD recordings, UDS
// and message lists, logger pages and configuration images, project archives
// with their members and editor drafts, the program's own SVG icons), and
// the configuration log of the live-sector harness.
// Running it again gives the same files, except for the encrypted logs: the
// RSA padding of their session keys is random.
//
// usage: make_fuzz_seeds FUZZ_FOLDER   (the repository's fuzz/)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "dbc/from_dbc.hpp"
#include "dbc/parser.hpp"
#include "fenwyr_files/xml_net.hpp"
#include "fenwyr_files/output_messages/csv_kvaser.hpp"
#include "fenwyr_files/uds_file.hpp"
#include "grobuf/codec.hpp"
#include "grobuf/records.hpp"
#include "grobuf/records/a2l.hpp"
#include "grobuf/records/channel_ref.hpp"
#include "grobuf/records/database.hpp"
#include "grobuf/records/trigger.hpp"
#include "grobuf/records/xcp.hpp"
#include "haldora_model/project.hpp"
#include "haldora_model/project/archive.hpp"
#include "haldora_model/project/lin_schedules.hpp"
#include "haldora_model/project/periodic_drafts.hpp"
#include "kolven_link/modem.hpp"
#include "testkit/jtd_fixture.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "testkit/zvd_sample.hpp"
#include "testkit/zve_fixture.hpp"
#include "zve_fuzz_key.hpp"
#include "zvd/blocks/schema.hpp"
#include "zvd/xml.hpp"

namespace {

namespace fs = std::filesystem;
namespace zc = testkit::zvd_config;
namespace blocks = zvd::blocks;
using Bytes = std::vector<std::uint8_t>;
using testkit::can_record;
using testkit::LogBytes;

// Set once in main before any seed function runs. Seeds go below it, while the schema, the sample
// database and the icons are read from its parent folder, so it has to be the fuzz folder inside
// the repository.
fs::path g_root;

// Truncates an existing seed, so a second run replaces files of the same name. A seed that was
// renamed or dropped leaves its old file behind, since nothing here clears the folder.
void write(const std::string& target, const std::string& name, std::span<const std::uint8_t> bytes) {
  const fs::path dir = g_root / "seeds" / target;
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A stream that failed to open stays failed through the write, so this one test covers both
  // cases. The exception reaches main and ends the run.
  if (!out) throw std::runtime_error("cannot write " + (dir / name).string());
}

// Passes the characters on without a terminating zero. Because write opens the file in binary
// mode, "\r\n" and "\n" inside a seed text arrive in the file as they are written here.
void write_text(const std::string& target, const std::string& name, const std::string& text) {
  write(target, name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Fills the whole vector with the leading byte, then overwrites everything from index 1:
// with_first(1, {7, 8}) gives {1, 7, 8}. An empty rest gives the leading byte alone.
Bytes with_first(std::uint8_t first, std::span<const std::uint8_t> rest) {
  Bytes out(rest.size() + 1, first);
  std::copy(rest.begin(), rest.end(), out.begin() + 1);
  return out;
}

// --- Logs ----------------------------------------------------------------

// CAN buses 0 (UID 1), 1 (UID 2, CAN FD) and 2 (UID 3) with their message
// blocks (4, 5, 6) and a signal the logger computes (16); an ADC (10), a thermocouple (11),
// an accelerometer axis (12), a trigger (13); LIN bus 0 (14) with a frame (15).
blocks::ZvdConfig rich_config() {
  // Records elsewhere refer to these blocks by bare UID: 4, 5 and 6 for CAN frames, 10 to 12 for
  // samples, 13 for trigger events. Renumbering a block here means changing the record functions
  // too.
  auto c = zc::log_config(10, 7);
  zc::can_interface(c, 1, 0);
  zc::can_interface(c, 2, 1, 1);
  zc::can_interface(c, 3, 2);
  // Frames are recorded under the message blocks: 4 takes bus 0, 5 bus 1,
  // 6 the J1939 traffic of bus 2, each over every identifier.
  for (auto [uid, iface, extended] : {std::tuple{4, 1, false}, {5, 2, false}, {6, 3, true}}) {
    // The reference is used up before the next block is added, so it need not stay valid for
    // longer than one turn of the loop.
    auto& m = zc::can_message(c, static_cast<std::uint16_t>(uid), static_cast<std::uint16_t>(iface));
    zc::set(m, "MessageIdentStart", blocks::PropValue::u32(0));
    // 0x7FF is the highest 11-bit identifier and 0x1FFFFFFF the highest 29-bit one. With a start
    // of 0 the block covers the full range of its frame format.
    zc::set(m, "MessageIdentEnd", blocks::PropValue::u32(extended ? 0x1FFFFFFF : 0x7FF));
    zc::set(m, "IsExtended", blocks::PropValue::boolean(extended));
    zc::set(m, "isJ1939", blocks::PropValue::boolean(extended));
  }
  zc::channel(c, 10);
  zc::channel(c, 11, 38);
  zc::imu_axis(c, 12, -16.0F, 16.0F);
  zc::trigger(c, 13);
  zc::set(zc::add(c, 32, 14), "PhysicalNumber", blocks::PropValue::u8(0));
  // Blocks are tied together by UID, not by bus number: InterfaceID 14 names the LIN interface
  // added just above, and MessageUID 4 below names the message block of CAN bus 0.
  zc::set(zc::add(c, 33, 15), "InterfaceID", blocks::PropValue::u16(14));
  zc::set(zc::add(c, 4, 16), "MessageUID", blocks::PropValue::u16(4));
  return c;
}

// Flag bits of a CAN record, combined with OR: a sent frame with a 29-bit identifier carries kTx |
// kExt = 0x11.
constexpr std::uint8_t kExt = 0x01;
constexpr std::uint8_t kTx = 0x10;

// A J1939 broadcast of 20 bytes in three packets from source 0x3A on bus 2,
// a second one interleaved from source 0x21, and single-frame groups.
std::vector<LogBytes> j1939_records() {
  std::vector<LogBytes> r;
  // One counter for the whole function, raised with each record, so the twelve records have the
  // times 1000 to 1011 in the order they are listed.
  std::uint32_t t = 1000;
  r.push_back(can_record(6, t++, 0x18FEF100, kExt, {0xFF, 0x00, 0x32, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // Announces a broadcast (0x20) of 20 bytes, low byte first, in 3 packets, for the group 0xFEE3,
  // whose number also stands low byte first. The last identifier byte, 0x3A, is the sender.
  r.push_back(can_record(6, t++, 0x18ECFF3A, kExt, {0x20, 20, 0, 3, 0xFF, 0xE3, 0xFE, 0x00}));
  // Opened before the other sender's packets have arrived: 9 bytes in 2 packets for group 0xFEDA.
  // A reader has to keep the two transfers apart by the source address, 0x3A or 0x21, or their
  // packets mix.
  r.push_back(can_record(6, t++, 0x18ECFF21, kExt, {0x20, 9, 0, 2, 0xFF, 0xDA, 0xFE, 0x00}));
  // The leading byte of a data packet is its sequence number, counted from 1, which leaves 7 bytes
  // of payload.
  r.push_back(can_record(6, t++, 0x18EBFF3A, kExt, {1, 10, 11, 12, 13, 14, 15, 16}));
  r.push_back(can_record(6, t++, 0x18EBFF21, kExt, {1, 'A', 'B', 'C', 'D', 'E', 'F', 'G'}));
  r.push_back(can_record(6, t++, 0x18EBFF3A, kExt, {2, 17, 18, 19, 20, 21, 22, 23}));
  // 9 bytes are 7 + 2, so only 'H' and 'I' belong to the message and the five 0xFF are filler.
  r.push_back(can_record(6, t++, 0x18EBFF21, kExt, {2, 'H', 'I', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // 20 bytes are 7 + 7 + 6, which leaves one 0xFF as filler.
  r.push_back(can_record(6, t++, 0x18EBFF3A, kExt, {3, 24, 25, 26, 27, 28, 29, 0xFF}));
  // A connection request to one node (not a broadcast), and a broadcast cut short.
  r.push_back(can_record(6, t++, 0x18EC003A, kExt, {0x10, 14, 0, 2, 0xFF, 0xCA, 0xFE, 0x00}));
  r.push_back(can_record(6, t++, 0x18ECFF3A, kExt, {0x20, 14, 0, 2, 0xFF, 0xCA, 0xFE, 0x00}));
  // The announcement promised 14 bytes in two packets, but number 2 arrives with no number 1
  // before it, so this transfer can't be completed. The single frame after it checks that reading
  // goes on regardless.
  r.push_back(can_record(6, t++, 0x18EBFF3A, kExt, {2, 1, 2, 3, 4, 5, 6, 7}));
  r.push_back(can_record(6, t++, 0x0CF00400, kExt, {0xF0, 0x7D, 0x7D, 0x00, 0x00, 0x00, 0xF0, 0x7D}));
  return r;
}

// Diagnostic traffic on bus 0 (ISO 15765-2): single-frame and multi-frame
// requests and answers with flow control, 11-bit and 29-bit identifiers, a
// functional request and tester-present frames in between.
std::vector<LogBytes> iso_tp_records() {
  std::vector<LogBytes> r;
  std::uint32_t t = 2000;
  // Both helpers append to the same list and share one clock, so the order of the calls is the
  // order in time. A flags argument replaces the default, which is why the 29-bit requests below
  // have to repeat kTx beside kExt.
  auto tx = [&](std::uint32_t id, std::initializer_list<std::uint8_t> d, std::uint8_t flags = kTx) {
    r.push_back(can_record(4, t++, id, flags, d));
  };
  // Received frames carry no kTx bit. That bit and the identifier are what set an answer apart
  // from a request.
  auto rx = [&](std::uint32_t id, std::initializer_list<std::uint8_t> d, std::uint8_t flags = 0) {
    r.push_back(can_record(4, t++, id, flags, d));
  };
  // Read the VIN: one-frame request, a 20-byte answer in three frames.
  tx(0x7E0, {0x03, 0x22, 0xF1, 0x90, 0x00, 0x00, 0x00, 0x00});
  // First frame: the low half of 0x10 and the byte 0x14 give the length 0x014 = 20. Six payload
  // bytes are here and seven in each of the two frames that follow, 6 + 7 + 7 = 20, so the closing
  // 0xAA counts as payload.
  rx(0x7E8, {0x10, 0x14, 0x62, 0xF1, 0x90, 'W', 'V', 'W'});
  // Flow control from the requesting side: continue, with no block limit and no gap between
  // frames. It stands between the first frame and the consecutive ones, as on a real bus.
  tx(0x7E0, {0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  rx(0x7E8, {0x21, 'Z', 'Z', 'Z', '1', 'J', 'Z', '3'});
  rx(0x7E8, {0x22, 'W', '0', '0', '0', '0', '1', 0xAA});
  // A write in two frames, answered in one.
  tx(0x7E0, {0x10, 0x0A, 0x2E, 0xF1, 0x90, 0x01, 0x02, 0x03});
  // This time the flow control comes from the answering side, since the request is the long
  // message. 0x0A asks for 10 ms between frames.
  rx(0x7E8, {0x30, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00});
  // Length 0x00A = 10: six bytes came in the first frame and four are here, so the three 0xAA lie
  // past the end and must not be taken as data.
  tx(0x7E0, {0x21, 0x04, 0x05, 0x06, 0x07, 0xAA, 0xAA, 0xAA});
  // A positive answer carries the service number plus 0x40, here 0x2E + 0x40 = 0x6E.
  rx(0x7E8, {0x03, 0x6E, 0xF1, 0x90, 0xAA, 0xAA, 0xAA, 0xAA});
  // Tester present and a functional request between the others.
  tx(0x7DF, {0x02, 0x3E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  tx(0x7DF, {0x02, 0x01, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00});
  // The answer to the functional request comes from 0x7E9. It can't be paired with 0x7DF by the
  // offset of 8 that links 0x7E0 and 0x7E8.
  rx(0x7E9, {0x04, 0x41, 0x0C, 0x1A, 0xF8, 0x00, 0x00, 0x00});
  // 29-bit physical addressing: a session change and a negative answer.
  tx(0x18DA10F1, {0x02, 0x10, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00}, kTx | kExt);
  // Target and source change places in the two low identifier bytes: the request goes to 0x10 from
  // 0xF1, the answer to 0xF1 from 0x10.
  rx(0x18DAF110, {0x06, 0x50, 0x03, 0x00, 0x32, 0x01, 0xF4, 0x00}, kExt);
  tx(0x18DA10F1, {0x03, 0x22, 0xF1, 0x8C, 0x00, 0x00, 0x00, 0x00}, kTx | kExt);
  // 0x7F marks a refusal. The refused service, 0x22, comes next and then the reason code, so the
  // service number is not in its usual place.
  rx(0x18DAF110, {0x03, 0x7F, 0x22, 0x31, 0x00, 0x00, 0x00, 0x00}, kExt);
  // A multi-frame answer whose consecutive frames skip a number.
  tx(0x7E1, {0x03, 0x22, 0xF1, 0x87, 0x00, 0x00, 0x00, 0x00});
  // Announces 0x010 = 16 bytes and carries six of them.
  rx(0x7E9, {0x10, 0x10, 0x62, 0xF1, 0x87, 0x31, 0x32, 0x33});
  tx(0x7E1, {0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  // Sequence number 2 follows the first frame directly, where 1 is due. Even with this frame's
  // seven bytes only 13 of the 16 announced are there, so the answer stays incomplete.
  rx(0x7E9, {0x22, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30});
  return r;
}

// Samples of the logger channels, trigger events, CAN FD and LIN-less buses.
std::vector<LogBytes> channel_records() {
  std::vector<LogBytes> r;
  for (std::uint32_t i = 0; i < 6; ++i) {
    // Six rounds, at 3000, 3010 and so on to 3050. The three samples of a round share one time,
    // and the two CAN frames follow 1 and 2 ticks later.
    const std::uint32_t t = 3000 + 10 * i;
    r.push_back(testkit::sample_u32(10, t, 1000 + 37 * i));
    r.push_back(testkit::sample_f32(11, t, 21.5F + static_cast<float>(i)));
    // Runs from 0 down to -1.25, inside the range of -16 to 16 that rich_config gives this axis.
    r.push_back(testkit::sample_f32(12, t, -0.25F * static_cast<float>(i)));
    // Twelve data bytes are more than a classic CAN frame can hold, so this record goes under
    // block 5, the CAN FD bus, with a flag of its own.
    r.push_back(can_record(5, t + 1, 0x123, 0x04, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    r.push_back(can_record(4, t + 2, 0x100, 0, {0x10, 0x27, 0x50, 0x80, 0, 0, 0, 0}));
  }
  // Both events are appended after the loop although their times, 3005 and 3045, fall between
  // samples. The record list is therefore not in time order, and a reader has to cope with a step
  // back.
  r.push_back(testkit::trigger_event(13, 3005, 1));
  r.push_back(testkit::trigger_event(13, 3045, 0));
  return r;
}

// The two parts are kept apart because the targets need different cuts: zvd_open takes the area
// and the sectors together, live_sectors the sectors alone.
struct LogSeed {
  std::string name;
  LogBytes area;     // the configuration area
  LogBytes sectors;  // the data sectors after it
};

// Builds a complete log over rich_config and cuts it at the size of the configuration area. This
// relies on the builder putting the area, unchanged, at the front of its output.
LogSeed log_seed(std::string name, const std::vector<LogBytes>& records) {
  LogBytes area = zc::config_area(rich_config());
  testkit::ZvdLogBuilder b(area);
  b.records(records);
  LogBytes whole = b.build();
  return {std::move(name), area, LogBytes(whole.begin() + static_cast<std::ptrdiff_t>(area.size()), whole.end())};
}

void log_seeds() {
  std::vector<LogSeed> logs = {log_seed("j1939_broadcast", j1939_records()),
                               log_seed("iso_tp", iso_tp_records()),
                               log_seed("channels", channel_records())};
  // Joined in the order of their start times, 1000, 2000 and 3000, so the three kinds of traffic
  // follow one another in a single log.
  std::vector<LogBytes> all = j1939_records();
  for (auto& v : {iso_tp_records(), channel_records()}) all.insert(all.end(), v.begin(), v.end());
  logs.push_back(log_seed("mixed", all));

  for (const auto& l : logs) {
    LogBytes whole = testkit::concat({l.area, l.sectors});
    // The first byte of a zvd_open input chooses the length-prefix flag
    // (even: prefixed, as these areas are).
    write("zvd_open", l.name + ".bin", with_first(0, whole));
    // The live harness takes sectors only; the first byte chooses raw reading.
    write("live_sectors", l.name + ".bin", with_first(0, l.sectors));
    // The same sectors again, with the lowest bit of the leading byte set, which is the bit the
    // live harness tests for raw reading.
    write("live_sectors", l.name + "_raw.bin", with_first(1, l.sectors));
  }

  // The live harness's configuration: the rich configuration and one sector.
  LogBytes config_log = testkit::concat({logs[0].area, testkit::zvd_sector({testkit::trigger_event(13, 1, 1)})});
  // Goes into the fuzz folder itself rather than through write, which would put it under seeds.
  // The live seeds name UIDs of rich_config, and their sectors carry no configuration, so this
  // file and those seeds have to come from the same rich_config.
  std::ofstream out(g_root / "live_sectors_config.zvd", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(config_log.data()), static_cast<std::streamsize>(config_log.size()));
}

// --- Encrypted logs ---------------------------------------------------------

void zve_seeds() {
  namespace zf = testkit::zve_fixture;
  // One key both wraps the session keys and opens the result in the check below. A log made with
  // another key would be turned away before its contents were reached.
  EVP_PKEY* key = fuzz_key::key().evp();
  // Only the configuration area is taken from this log; its J1939 records are dropped and the
  // diagnostic sectors are put in their place.
  const LogBytes rich = log_seed("mixed", j1939_records()).area;
  LogBytes rich_log = testkit::concat({rich, log_seed("x", iso_tp_records()).sectors});
  // One encrypted log to build. key_bytes selects the AES strength: 16, 24 or 32 bytes for 128,
  // 192 or 256 bits.
  struct Variant {
    const char* name;
    std::size_t key_bytes;
    bool sector1;
    LogBytes zvd;
  };
  const Variant variants[] = {
      {"aes128", 16, false, zf::sample_zvd(3, 2)},
      {"aes192_sector1", 24, true, zf::sample_zvd(2)},
      {"aes256_rich", 32, false, rich_log},
  };
  for (const auto& v : variants) {
    zf::ZveOptions o;
    o.key = key;
    // A fixed pattern, so the session key is the same in each run: 0x11, 0x22 and so on to 0xFF
    // for the fifteenth byte. The sixteenth is 0x110, which the cast cuts to 0x10.
    for (std::size_t i = 0; i < v.key_bytes; ++i) o.session_key.push_back(static_cast<std::uint8_t>(0x11 * (i + 1)));
    o.header_in_sector1 = v.sector1;
    o.zvd = v.zvd;
    const Bytes file = zf::build_zve(o);
    // A seed the harness key cannot open would only test the refusal.
    auto plain = zvd::zve::decrypt_log(file, fuzz_key::key());
    // Compares the text as well as the success of the call, so a log that opens to something else
    // also stops the run before its file is written.
    if (!plain || *plain != v.zvd) throw std::runtime_error(std::string("seed ") + v.name + " does not decrypt");
    write("zve", std::string(v.name) + ".zve", file);
  }
  // A short wrapped key (the reader pads it) and a tail cut inside a sector.
  zf::ZveOptions o;
  o.key = key;
  o.session_key.assign(16, 0x5A);
  // Ten bytes are wrapped although the session key has sixteen. Unlike the variants above, this
  // log is written without a decryption check.
  o.wrapped_plain = std::vector<std::uint8_t>(10, 0x5A);
  o.zvd = zf::sample_zvd(2);
  o.zvd.resize(o.zvd.size() - 100);
  write("zve", "short_key_cut_tail.zve", zf::build_zve(o));

  // The key in its blob form is one more input for the same target, beside the encrypted logs.
  const auto blob = zvd::zve::key_to_blob(fuzz_key::key());
  write("zve", "key.blob", std::span(blob.data(), blob.size()));
}

// --- Configuration blocks and XML --------------------------------------------

void config_seeds() {
  // Kinds count from 1 and kKindCount itself is included. The UID is the kind plus 100, so kind 5
  // gets UID 105 and no two blocks share one.
  for (std::uint16_t kind = 1; kind <= blocks::schema::kKindCount; ++kind) {
    blocks::ConfigBlock b = blocks::new_block(kind, 0, static_cast<std::uint16_t>(kind + 100));
    auto bytes = zvd::zvd::encode_block(b);
    // A kind that does not encode is passed over without a message, so a missing kindN.zvc means
    // that the encoder refused the new block.
    if (bytes) write("zvc", "kind" + std::to_string(kind) + ".zvc", *bytes);
  }
  auto rich = rich_config();
  for (auto& b : rich.blocks_mut()) {
    auto bytes = zvd::zvd::encode_block(b);
    // These blocks have properties set, unlike the new ones above. The file is named by UID
    // because kinds repeat here: three CAN interfaces would otherwise write the same name.
    if (bytes) write("zvc", "rich_uid" + std::to_string(b.uid) + ".zvc", *bytes);
  }

  // A file that can't be opened gives an empty text here, not an error, so the test of the parsed
  // schema is the first place where trouble can show.
  std::ifstream in(g_root.parent_path() / "libs/zvd/data/ZovConfig.xsd", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto xsd = zvd::xml::load_schema(text);
  if (!xsd) throw std::runtime_error("cannot load the configuration schema");
  write_text("config_xml", "rich.xml", zvd::xml::write_config_xml(rich_config(), *xsd));
  write_text("config_xml", "sample.xml", zvd::xml::write_config_xml(testkit::zvd_sample::sample_config(), *xsd));
  blocks::ZvdConfig every;
  // Starts at 2, while the loop over single blocks starts at 1. The result of add_block is
  // dropped, so a block that is refused is simply absent from every_kind.xml.
  for (std::uint16_t kind = 2; kind <= blocks::schema::kKindCount; ++kind) {
    (void)every.add_block(blocks::new_block(kind, 0, static_cast<std::uint16_t>(kind + 100)));
  }
  write_text("config_xml", "every_kind.xml", zvd::xml::write_config_xml(every, *xsd));
}

// --- Project archive records --------------------------------------------------

dbc::model::DbcDatabase sample_database() {
  // Reads the same file as the live harness. The result serves both the record seeds and the
  // Engine.isf member of the project seeds.
  std::ifstream in(g_root.parent_path() / "examples/sample.dbc", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto parsed = dbc::parser::parse_bytes(text);
  if (!parsed) throw std::runtime_error("examples/sample.dbc does not parse");
  return fenwyr_files::dbc_modes::from_dbc(*parsed);
}

void grobuf_seeds() {
  namespace gr = grobuf::records;
  namespace gc = grobuf::codec;
  // Held by a shared pointer because the item and the module's table both refer to it. They point
  // to one object, so a later change would show in both.
  auto linear = std::make_shared<gr::CompuMethod>();
  linear->Name = "CM_Speed";
  linear->Units = "km/h";
  linear->FormatString = "%6.2";
  linear->Type = gr::CompuMethodKind::LINEAR;
  linear->Content = gr::CompuLinear{0.01, 0.0};
  auto verbal = std::make_shared<gr::CompuMethod>();
  verbal->Name = "CM_Gear";
  verbal->Type = gr::CompuMethodKind::TAB_VERB;
  // The leading 2 is the number of pairs that follow and has to be kept in step with the list.
  verbal->Content = gr::CompuVerbalPairs{2, {{0, "Neutral"}, {1, "First"}}};

  gr::A2lModule module;
  module.Name = "ECU";
  gr::A2lItem speed;
  speed.Name = "VehicleSpeed";
  speed.LongIdentifier = "Vehicle speed";
  speed.Units = "km/h";
  speed.EcuAddress = 0x20001000;
  speed.DataType = gr::DataType::UWORD;
  // The highest value of an unsigned 16-bit word through the linear method above: 65535 * 0.01 =
  // 655.35.
  speed.MaxValue = 655.35;
  speed.CompuMethod = linear;
  speed.Size = 2;
  // Starts as a copy, so whatever is not set again, such as the unit and the upper limit, stays
  // that of the speed item.
  gr::A2lItem gear = speed;
  gear.Name = "Gear";
  // Lies directly behind the two bytes of the speed item at 0x20001000.
  gear.EcuAddress = 0x20001002;
  gear.DataType = gr::DataType::UBYTE;
  gear.CompuMethod = verbal;
  gear.BitMask = 0x0F;
  gear.Size = 1;
  gr::A2lItem limit = speed;
  limit.Name = "SpeedLimit";
  limit.DataType = gr::DataType::FLOAT32_IEEE;
  limit.ByteOrder = dbc::model::DbcByteOrder::Motorola;
  // The copy brought the linear method along. Clearing it gives the module one item without any
  // conversion.
  limit.CompuMethod = nullptr;
  module.Measurements = {speed, gear};
  module.Characteristics = {limit};
  module.CompuMethods.insert(linear->Name, linear);
  module.CompuMethods.insert(verbal->Name, verbal);
  module.ErrorLog = {{"MEASUREMENT Foo: unknown data type", gr::ErrorType::Warning},
                     {"line 12: unexpected /end", gr::ErrorType::Error}};
  module.XcpSettingsList.emplace_back();
  gr::A2lEntry entry;
  entry.FileName = "ecu.a2l";
  entry.FileNameSerialized = "ecu.a2l";
  // Copies the module, so everything it should hold has to be in place before this line.
  entry.Module = module;

  // The a2l_no_module entry leaves both optional fields empty, so readers also meet an entry
  // without a module. Several of the others are default records, which keeps those seeds very
  // small.
  const std::pair<const char*, gc::GroValue> records[] = {
      {"a2l_module.gro", gr::write_a2l_file(entry, nullptr)},
      {"a2l_no_module.gro", gr::write_a2l_file(gr::A2lEntry{"x.a2l", std::nullopt, std::nullopt}, nullptr)},
      {"dbc_file.gro", gr::write_dbc_file(sample_database(), nullptr)},
      {"xcp_settings.gro", gr::write_xcp_settings(gr::XcpSettings{}, nullptr)},
      {"trigger_ref.gro", gr::write_trigger_ref(gr::TriggerReference{}, nullptr)},
      {"dbc_channel_ref.gro", gr::write_dbc_channel_ref(gr::DbcChannelReference{}, nullptr)},
      {"ldf_channel_ref.gro", gr::write_ldf_channel_ref(gr::LdfChannelReference{}, nullptr)},
      {"compu_method.gro", gr::write_compu_method(*linear, nullptr)},
  };
  for (const auto& [name, value] : records) {
    const auto bytes = gc::to_bytes(value);
    // Each encoding serves two targets: one for the typed records and one for the GroBuf format
    // itself.
    write("grobuf_records", name, bytes);
    write("grobuf", name, bytes);
  }
}

// --- JTD recordings -------------------------------------------------------------

void jtd_seeds() {
  // Channels 1 and 2 take two bytes each, at offsets 0 and 2, and so fill the four data bytes of
  // the 0x100 records. The identifiers 0x300 and 0x301 appear in no daq entry, so the file also
  // holds records that belong to no channel.
  testkit::JtdBuilder channels;
  channels.title("Road test")
      .start(2021, 3, 5, 14, 7, 9)
      .descriptor({1, 0, "Speed", "km/h", 1.0F, 0.0F})
      .descriptor({2, 0, "Temp", "C", 0.5F, -40.0F})
      .descriptor({3, 1, "Level", "%", 1.0F, 0.0F, 60})
      .daq({1, 0x100, 0, 4, false, 2})
      .daq({2, 0x100, 2, 4, true, 2})
      .daq({3, 0x200, 0, 0, false, 1})
      .record(0x100, 1000, {10, 20, 30, 40})
      .record(0x200, 1100, {7})
      .record(0x100, 1500, {11, 21, 31, 41})
      .record(0x300, 1600, {1, 2, 3, 4, 5, 6, 7, 8})
      .record(0x301, 1700, {8, 7, 6, 5});
  // Two four-byte channels at offsets 0 and 4 fill the eight bytes of the 0x400 record. The
  // optional parts are gathered here: long header length, broadcast and event tables, pre-trigger
  // data and a raw sector at the end.
  testkit::JtdBuilder gps;
  gps.title("GPS")
      .long_header_length()
      .gps_protocol({{20, 0, "Latitude", "deg", 1e-7F, 0.0F}, {21, 0, "Longitude", "deg", 1e-7F, 0.0F}})
      .daq({20, 0x400, 0, 6, false, 4})
      .daq({21, 0x400, 4, 6, false, 4})
      .broadcast_table(2)
      .event_table(0)
      .event_table(2, 40)
      .pre_trigger(64)
      .record(0x400, 10, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80})
      .raw_sector(0xFF);
  testkit::JtdBuilder fixed;
  fixed.fixed_daq_list(0x11).descriptor({5, 0, "Rpm", "1/min", 0.25F, 0.0F}).daq({5, 0x500, 0, 2, true, 2});
  for (std::uint32_t i = 0; i < 40; ++i) {
    // With i below 40 the second byte is at most 78, so neither cast loses anything. The times run
    // from 0 to 3900 in steps of 100.
    fixed.record(0x500, 100 * i, {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(2 * i)});
  }
  // Small ones too: the header alone, and an older version.
  testkit::JtdBuilder header;
  header.title("H").header_only().descriptor({7, 0, "Only", "", 1.0F, 0.0F});
  testkit::JtdBuilder old;
  // The daq entry names channel 1, for which this file has no descriptor.
  old.version(0x100).daq({1, 0x100, 0, 4, false, 1}).record(0x100, 5, {1});
  const std::pair<const char*, Bytes> files[] = {{"channels.jtd", channels.build()},
                                                 {"gps.jtd", gps.build()},
                                                 {"fixed_daq.jtd", fixed.build()},
                                                 {"header_only.jtd", header.build()},
                                                 {"old_version.jtd", old.build()}};
  for (const auto& [name, bytes] : files) {
    write("jtd", name, bytes);
    // The last byte of a conversion input picks the CSV flavour and the grid.
    for (std::uint8_t choice : {0x00, 0x05, 0x1E}) {
      // In the harness 0x00 gives the first format without resampling. 0x05 gives "Regional" on a
      // grid of one hour. 0x1E gives "InfluxDB" in legacy mode on a grid of 3,600,000 * (1 + 1)
      // ms, two hours. The harness hands this byte to the reader as well, so the recording ends in
      // one extra byte.
      Bytes b = bytes;
      b.push_back(choice);
      // The suffix is the choice in decimal, so 0x1E makes names such as channels.jtd.30.
      write("jtd_convert", std::string(name) + "." + std::to_string(choice), b);
    }
  }
}

// --- Message lists ------------------------------------------------------------------

void list_seeds() {
  using fenwyr_files::output_messages::MessageRow;
  MessageRow vin;
  vin.identifier = 0x7E0;
  vin.rx_identifier = 0x7E8;
  vin.period = 1000;
  vin.delay = 20;
  vin.can = {true, false, false, false};
  // Twice as many bytes as data holds below, so the writers also meet a row whose payload is
  // shorter than its length.
  vin.byte_count = 8;
  vin.data = {0x03, 0x22, 0xF1, 0x90};
  vin.name = "ReadVin";
  vin.timeout = 500;
  vin.attempts = 3;
  vin.protocol = 1;
  vin.log_tx = true;
  // Copies the first row, so the period, delay, timeout, attempts and logging flag stay the same.
  // The changed fields make it a 12-byte frame with a 29-bit identifier on two other buses.
  MessageRow fd = vin;
  fd.identifier = 0x18DA10F1;
  fd.rx_identifier = 0x18DAF110;
  fd.type_code = 3;
  fd.brs = true;
  fd.byte_count = 12;
  fd.data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  fd.name = "Session";
  fd.can = {false, true, true, false};
  fd.protocol = 2;
  // Goes into the second list of the command file, apart from the two single commands, but into
  // the same list as they do in the CSV.
  MessageRow linked = vin;
  linked.chain = true;
  linked.linked = true;
  linked.name = "Follow";
  linked.protocol = 0;
  // A fixed time instead of the clock, so that the command file comes out the same in each run.
  const fenwyr_core::date::DateTime now{std::chrono::seconds(1'700'000'000)};
  write_text("uds_list", "commands.txt",
             fenwyr_files::uds_file::write_command_file({vin, fd}, {linked}, std::string("Demo"),
                                                        std::string("CAN 1"), now));
  write_text("uds_list", "no_header.txt", "# comment\nrepeat; Ping; 0x10; 0x18; ; ; 2; 01 02\n");
  // Has its columns named in a header line, with fields left out and lines ending in "\r\n", so a
  // reader has to find values by column name rather than by position.
  write_text("uds_list", "reordered.txt",
             "List;Name;TxID;Type;DLC;Data;Protocol;Attempts\r\nSingle;A;0x7E0;CAN FD;12;0102;UDS;2\r\n");
  write_text("message_csv", "rows.csv", fenwyr_files::output_messages::csv_kvaser::write_rows({vin, fd, linked}));
}


// --- Logger pages and configuration images ------------------------------------

void modem_seeds() {
  namespace modem = kolven_link::modem;
  // A configuration image is a bare configuration, alone or behind a 32-bit
  // length.
  auto named = rich_config();
  // The check below looks for this same text, so the two have to be changed together.
  zc::set(named.config_block, "Name", blocks::PropValue::text("Road test 7"));
  auto bare = zvd::zvd::encode_config(named, true);
  if (!bare) throw std::runtime_error("the named configuration does not encode");
  const auto n = static_cast<std::uint32_t>(bare->size());
  // The length goes lowest byte first and counts the configuration alone, not these four bytes:
  // 0x1234 would be stored as 34 12 00 00.
  Bytes prefixed = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
                    static_cast<std::uint8_t>(n >> 24)};
  prefixed.insert(prefixed.end(), bare->begin(), bare->end());
  for (const auto& [name, image] : {std::pair{"bare.zvc", Bytes(bare->begin(), bare->end())}, {"prefixed.zvc", prefixed}}) {
    // Both forms have to give the name before they are written, so a seed can't silently stop
    // reaching the code that finds it.
    if (modem::config_image_name(image) != "Road test 7") throw std::runtime_error(std::string(name) + " carries no name");
    write("config_image_name", name, image);
  }

  // Page 2 (the field lengths, 64 bytes) and the identity page (128 bytes).
  struct Page {
    const char* name;
    // Six lengths in the order of the identity fields. The first four, 1 + 1 + 2 + 4, are the
    // eight fixed bytes; the fifth and sixth belong to the two texts. A text must fit its length,
    // and 8 plus the last two must stay within 128: the longest page here needs 8 + 40 + 60 = 108.
    std::vector<std::uint8_t> lengths;
    std::uint32_t serial;
    std::string text_a;
    std::string serial_text;
  };
  const Page pages[] = {
      {"full.bin", {1, 1, 2, 4, 10, 24}, 1234, "TEXT", "ZOV02_A1_B005_SN0001234"},
      {"no_text.bin", {1, 1, 2, 4, 0, 0}, 9876543, "", ""},
      {"long_texts.bin", {1, 1, 2, 4, 40, 60}, 42, "Fleet vehicle 12, rear logger", "ZOV03_A2_B117_SN0000042"},
  };
  for (const auto& p : pages) {
    // Starts out as zeros, so unused length entries, the high byte of the batch and the space
    // behind a short text need no code of their own.
    Bytes bytes(64 + 128, 0);
    std::copy(p.lengths.begin(), p.lengths.end(), bytes.begin());
    const std::size_t id = 64;
    bytes[id + 0] = 2;                                  // model
    bytes[id + 1] = 1;                                  // revision
    bytes[id + 2] = 5;                                  // batch, low byte
    // Lowest byte first: 1234 is 0x4D2 and is stored as D2 04 00 00.
    for (std::size_t i = 0; i < 4; ++i) bytes[id + 4 + i] = static_cast<std::uint8_t>(p.serial >> (8 * i));
    std::copy(p.text_a.begin(), p.text_a.end(), bytes.begin() + id + 8);
    // The serial text has no fixed place; it follows the full reserved length of the first text,
    // not its actual characters. In full.bin that is 64 + 8 + 10 = 82, although "TEXT" has only
    // four.
    std::copy(p.serial_text.begin(), p.serial_text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(id + 8 + p.lengths[4]));
    const auto r = modem::decode_serial_record(std::span(bytes).first(64), std::span(bytes).subspan(64));
    // Reads the page back through the real decoder, so a wrong offset above stops the run instead
    // of leaving a seed that means something else.
    if (r.serial_number != static_cast<std::int32_t>(p.serial) || r.serial_text != p.serial_text || r.text_a != p.text_a) {
      throw std::runtime_error(std::string("serial page ") + p.name + " does not decode as meant");
    }
    write("serial_record", p.name, bytes);
  }
}

// --- Projects ---------------------------------------------------------------------

namespace hp = haldora_model::project;

// The configuration text the draft harnesses and the archive seeds tie their
// editor drafts to.
const std::string kDraftConfig = "<KOLVENCONFIG/>";

// The clock and the random source are replaced by a default time and zero bytes, so nothing in a
// project changes from run to run. The standard interfaces have to be added here because
// custom_bus only searches for existing ones.
hp::Project draft_project() {
  hp::Project p = hp::new_project(hp::ProjectSources{[] { return hp::LocalDateTime{}; },
                                                     [](std::span<std::uint8_t> out) {
                                                       for (auto& b : out) b = 0;
                                                     }});
  hp::add_standard_interfaces(p);
  return p;
}

// Finds an interface by both its kind and its index, since other kinds may use the same index. The
// reference points into the project's interface list and is good only while that list is not
// changed.
haldora_model::buses::CustomSettings& custom_bus(hp::Project& p, std::uint8_t index) {
  for (auto& i : p.interfaces) {
    if (i.kind == haldora_model::buses::InterfaceKind::Custom && i.index == index) {
      return std::get<haldora_model::buses::CustomSettings>(i.settings);
    }
  }
  throw std::runtime_error("no custom interface");
}

// Periodic tables with a message on no CAN bus yet (which is what makes a
// save keep them), its payload described by parameters, channels of every
// source and a gateway range.
void fill_periodic_tables(hp::Project& p) {
  // The pattern for the other messages, which are copies of it. No CAN bus flag is set on it.
  hp::PeriodicMessage heartbeat;
  heartbeat.name = "Heartbeat";
  heartbeat.uid = 1;
  heartbeat.can_id = 0x123;
  heartbeat.data = {1, 2, 3};
  heartbeat.period = 100;
  heartbeat.dlc = 8;
  heartbeat.linked = true;
  hp::PeriodicMessage status = heartbeat;
  status.name = "Status";
  status.uid = 2;
  status.can_id = 0x18FF0010;
  status.can_msg_type = 3;
  status.brs = true;
  status.dlc = 12;
  status.is_child = true;
  // The copy has the flag set, but the only link made below is for UID 1, so it is cleared here
  // and in the messages that follow.
  status.linked = false;
  hp::PeriodicMessage sent = heartbeat;
  sent.name = "Sent";
  sent.uid = 3;
  // The one message that is on a bus, so that the tables mix both cases.
  sent.can0 = true;
  sent.linked = false;

  hp::MessageLink link;
  link.message_uid = 1;
  hp::ParameterGroup group;
  group.name = "Engine";
  group.sampling_rate = 10;
  group.can1 = true;
  group.can_id = 0x300;
  group.input_can_id = 0x301;
  group.use_time_synch = true;
  group.sync_id = 0x7F0;
  // The second parameter begins at 16, where the 16 bits of the first end, and has no name, which
  // takes the path for an absent one.
  group.parameters = {{1, 2, 0, 16, std::string("Rpm"), 7, 10}, {0, 1, 16, 8, std::nullopt, 8, 0}};
  link.params = {group};
  hp::CanSignalSource speed{1, 0x100, false, "Speed", 0, 16, true, 1, 0.01, 0.0};
  // The first six channels lie end to end: 0 + 16, 16 + 12, 28 + 1, 29 + 11, 40 + 16 and 56 + 8
  // reach exactly 64 bits. The last, taken from a CAN signal, starts at 0 again.
  link.channels = {
      {hp::channel_source::Internal{3}, "Supply", 0, 16, true, 0, 0.001, 0.0},
      {hp::channel_source::Analog{1}, "Pressure", 16, 12, false, 1, 0.5, -10.0},
      {hp::channel_source::Digital{2}, "Door", 28, 1, true, 0, 1.0, 0.0},
      {hp::channel_source::Thermocouple{0}, "Exhaust", 29, 11, true, 2, 0.25, -40.0},
      {hp::channel_source::Axis{1, 2}, "Yaw", 40, 16, true, 3, 0.01, 0.0},
      {hp::channel_source::Gnss{4}, "Altitude", 56, 8, false, 0, 2.0, 0.0},
      {speed, "Speed", 0, 16, true, 1, 0.01, 0.0},
  };
  link.gateway = hp::GatewayRange{2, 0x200, 0x2FF, false};
  custom_bus(p, 0).messages = {heartbeat, status, sent};
  custom_bus(p, 0).links = {link};
  // Keeps UID 1, so the same UID turns up on two buses, here without a link.
  hp::PeriodicMessage spare = heartbeat;
  spare.linked = false;
  custom_bus(p, 2).messages = {spare};
}

// Gives the module both a polling item and a DAQ list, so one file leads through both parts of the
// reader. The bus number also shifts the DAQ identifier: bus 1 would give 0x301.
fenwyr_files::xml_net::ModuleXml seed_module(std::uint8_t bus) {
  fenwyr_files::xml_net::ModuleXml m;
  m.can_bus = bus;
  m.name = "Engine ECU";
  m.address_size = 2;
  fenwyr_files::xml_net::ModulePollingItem item;
  item.signal.uds_service_id = 0x22;
  item.signal.service_ident = 0xF190;
  item.signal.bit_count = 16;
  item.signal.name = "Vin";
  item.rx_ident = 0x7E8;
  item.tx_ident = 0x7E0;
  m.polling_item_list = {item};
  fenwyr_files::xml_net::ModuleDaqList daq;
  daq.ident = 0x300 + bus;
  m.config_ccpxcp.daq_list = {daq};
  m.config_ccpxcp.baudrate = 500000;
  return m;
}

Bytes bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

struct Member {
  std::string name;
  Bytes content;
};

// project_seeds picks members by position: 0 is the configuration, 1 the module, 6 the LIN
// schedules and 7 the periodic drafts. A new member belongs at the end, or those numbers have to
// change.
std::vector<Member> project_members() {
  namespace gr = grobuf::records;
  namespace gc = grobuf::codec;
  hp::Project p = draft_project();
  p.lin_schedule_draft_1 = hp::LinScheduleDraft{"Custom", {{"Frame1", 10, 0x21, 8}, {"Frame2", 20, 0x22, 4}}};
  // Has to come before the drafts are turned into text further down, since that text is made from
  // what the project holds at that moment.
  fill_periodic_tables(p);
  const auto module = fenwyr_files::xml_net::write_module_xml(seed_module(0));
  if (!module) throw std::runtime_error("the seed module does not write");
  gr::TriggerReference trigger;
  trigger.Name = "T1";
  // Names the Engine.isf member of the same list, so this reference can be resolved. The LDF
  // reference below names Body.isf, which is not among the members.
  trigger.FileNameSerialized = "Engine.isf";
  trigger.CanID = 0x100;
  trigger.Type = gr::TriggerRefType::ByCANId;
  // Puts the references into an outer array, even when there is just one, and encodes that array
  // as the content of a .srl member.
  const auto array = [](std::vector<gc::GroValue> items) { return gc::to_bytes(gc::GroValue(gc::Array{std::move(items)})); };
  return {
      {"Truck.xml", bytes_of(kDraftConfig)},
      {"zezaridad_can0_module2.xml", bytes_of(*module)},
      {"Engine.isf", gc::to_bytes(gr::write_dbc_file(sample_database(), nullptr))},
      {"Triggers.srl", array({gr::write_trigger_ref(trigger, nullptr)})},
      {"ReferenceDbcChannel.srl",
       array({gr::write_dbc_channel_ref(gr::DbcChannelReference{0x100, "rpm", 1, "Engine.isf"}, nullptr)})},
      {"ReferenceLdfChannel.srl",
       array({gr::write_ldf_channel_ref(gr::LdfChannelReference{5, "speed", 0, "Body.isf"}, nullptr)})},
      {std::string(hp::lin_schedules::kMemberName), bytes_of(hp::lin_schedules::lin_schedules_json(p, kDraftConfig).value())},
      {std::string(hp::periodic_drafts::kMemberName),
       bytes_of(hp::periodic_drafts::periodic_drafts_json(p, kDraftConfig).value())},
  };
}

// The member list the archive harness packs itself: "@@ name" lines, each
// followed by the member's content.
Bytes member_list(const std::vector<Member>& members) {
  Bytes out;
  for (const auto& m : members) {
    // Only the first mark stands without a line break before it. Members a with "x" and b with "y"
    // become "@@ a\nx\n@@ b\ny", where the break before the second mark belongs to the mark and
    // not to the content of a.
    const std::string head = (out.empty() ? "@@ " : "\n@@ ") + m.name + "\n";
    out.insert(out.end(), head.begin(), head.end());
    const std::string_view content(reinterpret_cast<const char*>(m.content.data()), m.content.size());
    // Such content would be cut in two when the list is read, giving a member that was never
    // meant, so the run stops instead.
    if (content.find("\n@@ ") != std::string_view::npos) throw std::runtime_error(m.name + " holds a member mark");
    out.insert(out.end(), m.content.begin(), m.content.end());
  }
  return out;
}

// The default time stamp keeps the archive the same from run to run; a current one would change
// its bytes each time.
Bytes archive_of(const std::vector<Member>& members) {
  std::vector<hp::ProjectEntry> entries;
  for (const auto& m : members) {
    hp::ProjectEntry e;
    e.name = m.name;
    e.content = m.content;
    entries.push_back(std::move(e));
  }
  auto bytes = hp::write_archive(entries, hp::DosStamp{});
  if (!bytes) throw std::runtime_error("the seed archive does not write: " + bytes.error().text());
  return *bytes;
}

void project_seeds() {
  const auto members = project_members();
  write("project_archive", "full.list", member_list(members));
  write("project_archive", "full.zpf", archive_of(members));
  // A configuration with its modules only, and one with the drafts only.
  write("project_archive", "modules.list", member_list({members[0], members[1]}));
  // The configuration goes along because the drafts are tied to its text and would have nothing to
  // apply to without it.
  write("project_archive", "drafts.zpf", archive_of({members[0], members[6], members[7]}));

  // project_entry: a length byte, the name, then the content.
  for (const auto& m : members) {
    // One byte holds the length, so a name can have at most 255 characters. For "Truck.xml" the
    // input starts with 9, then the name, then the content.
    Bytes b = with_first(static_cast<std::uint8_t>(m.name.size()), bytes_of(m.name));
    b.insert(b.end(), m.content.begin(), m.content.end());
    // Drops any folder part, as write creates only the target's own folder. Without a slash the
    // search gives npos, and npos + 1 is 0, which keeps the whole name.
    std::string file = m.name.substr(m.name.find_last_of('/') + 1);
    write("project_entry", file, b);
  }

  // The draft harnesses read one member each against kDraftConfig.
  write("lin_schedules", "tables.json", members[6].content);
  write("periodic_drafts", "tables.json", members[7].content);
  hp::Project second = draft_project();
  // Sets the second draft alone, with a name but no frames, which covers an absent first table and
  // an empty one together.
  second.lin_schedule_draft_2 = hp::LinScheduleDraft{"Night", {}};
  write_text("lin_schedules", "empty_second.json", hp::lin_schedules::lin_schedules_json(second, kDraftConfig).value());
}

// --- SVG icons ----------------------------------------------------------------------

// The program's own icons, one for each mix of shapes they use.
void svg_seeds() {
  const fs::path art = g_root.parent_path() / "libs/haldora-gui/icons/art";
  // Seeds are stored by file name without the folder, so two icons with the same name in different
  // folders would overwrite each other.
  const char* icons[] = {
      "haldora-rs/web-portal.svg",      "haldora-rs/live-3d.svg",          "motifs/zoom-reset.svg",
      "haldora-rs/bookmark-add.svg",    "haldora-rs/influxdb-server.svg",  "motifs/drive.svg",
      "motifs/drag.svg",                "haldora-rs/database-library.svg", "haldora-rs/s3-test.svg",
      "haldora-rs/live-map.svg",        "haldora-rs/open-recorded-data.svg", "haldora-rs/disconnect.svg",
      "haldora-rs/bookmark.svg",        "motifs/filter.svg",               "motifs/chart.svg",
      "haldora-rs/live-pause.svg",
  };
  for (const char* icon : icons) {
    std::ifstream in(art / icon, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A missing file also reads as an empty text, so this catches an icon that was moved or
    // renamed.
    if (text.empty()) throw std::runtime_error(std::string("cannot read icon ") + icon);
    write_text("svg_icon", fs::path(icon).filename().string(), text);
  }
}

}  // namespace

// Returns 2 for a wrong call, 1 when a seed can't be made and 0 when everything is written. The
// first failure ends the run: later groups are not made, and files already written stay.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_fuzz_seeds FUZZ_FOLDER\n";
    return 2;
  }
  // Has to come before the seed functions, which build their paths from it.
  g_root = fs::absolute(argv[1]);
  try {
    log_seeds();
    zve_seeds();
    config_seeds();
    grobuf_seeds();
    jtd_seeds();
    list_seeds();
    modem_seeds();
    project_seeds();
    svg_seeds();
  } catch (const std::exception& e) {
    std::cerr << "make_fuzz_seeds: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
