// Writes patched configurations for check_imu_patch.py (and checks each
// patched IMU block with the log reader's block decoder), evaluates the
// mounting maths over a table for check_imu_maths.py, and leaves what the
// logger emulator stored after the IMU mapping worker's verified writes for
// check_imu_worker.py.
//   imu_sample patch <folder>
//   imu_sample maths <input.json> <output.json>
//   imu_sample worker <folder>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "haldora_services/imu/maths.hpp"
#include "haldora_services/imu/zvc.hpp"
#include "imu_mapping/session.hpp"
#include "kolven_link/wifi.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/tcp_face.hpp"
#include "testkit/manual_clock.hpp"
#include "testkit/zvc_fixture.hpp"
#include "zvd/blocks.hpp"
#include "zvd/zvd_decode.hpp"

namespace zvc = haldora_services::imu::zvc;
namespace maths = haldora_services::imu::maths;
namespace session = haldora::imu_mapping::session;
using nlohmann::json;
using testkit::Bytes;
using testkit::ZvcBlockBuilder;

namespace {

// The seed sets the high half of the 16 bytes, so seed 2 gives 0x20 to 0x2F and each test file
// gets bytes of its own. A seed above 15 would overflow the byte and repeat an earlier pattern.
Bytes config_block(std::uint8_t seed) {
  ZvcBlockBuilder b(1, 8, 0);
  for (std::uint8_t i = 0; i < 16; ++i) b.u8(static_cast<std::uint8_t>(seed * 16 + i));
  return b.u32(0x01020304).text("cfg").build();
}

// A filler block that carries its own uid in the payload, so a block that was moved, lost or
// altered by a patch shows up in the output.
Bytes other(std::uint16_t kind, std::uint16_t uid) {
  return ZvcBlockBuilder(kind, 1, uid).u16(uid).u8(0xEE).build();
}

// The writes follow the order of the fields in ImuConfiguration, from the physical number to the
// coordination frame. The extra bytes, 0x70 and up, make the block longer than those fields; an
// extra of 5 appends 0x70 to 0x74.
Bytes imu_block(std::uint16_t uid, std::size_t extra) {
  ZvcBlockBuilder b(44, 1, uid);
  b.u8(1).u8(3).u8(1).u8(0).f32(0).f32(0).f32(0).u8(0).f32(0).f32(0).f32(0).u8(0);
  for (std::size_t i = 0; i < extra; ++i) b.u8(static_cast<std::uint8_t>(0x70 + i));
  return b.build();
}

// The neighbours of the IMU block in the worker's files. Only the kind, the uid and the axis
// number vary between them.
Bytes axis(std::uint16_t kind, std::uint16_t uid, std::uint8_t a) {
  return ZvcBlockBuilder(kind, 1, uid).u8(0).u8(a).u16(100).f32(16).f32(-16).build();
}

// Puts the length of the blocks in front as four bytes, lowest first, not counting the prefix
// itself: 300 bytes of blocks start with 2C 01 00 00 and the result is 304 bytes long.
Bytes prefixed(const Bytes& blocks) {
  Bytes out(blocks.size() + 4);
  const auto n = static_cast<std::uint32_t>(blocks.size());
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(n >> (8 * i));
  std::copy(blocks.begin(), blocks.end(), out.begin() + 4);
  return out;
}

// The keys must match those that record_from reads. The floats widen to double without loss, so
// the checker sees the exact stored value: 0.1f appears as about 0.100000001, not as 0.1.
json record_json(const zvc::ImuConfiguration& r) {
  return {{"physical_number", r.physical_number},
          {"forward_axis", static_cast<int>(r.forward_axis)},
          {"up_axis", static_cast<int>(r.up_axis)},
          {"use_manual_offset", r.use_manual_offset},
          {"roll_manual_offset", r.roll_manual_offset},
          {"pitch_manual_offset", r.pitch_manual_offset},
          {"yaw_manual_offset", r.yaw_manual_offset},
          {"use_manual_gyro_bias_compensation", r.use_manual_gyro_bias_compensation},
          {"gyro_x_bias", r.gyro_x_bias},
          {"gyro_y_bias", r.gyro_y_bias},
          {"gyro_z_bias", r.gyro_z_bias},
          {"coordination_frame", r.coordination_frame}};
}

// The inverse of record_json. A missing key or a value of the wrong type throws. The numbers are
// parsed as double and rounded to the nearest float, and the faces are cast without a range check.
zvc::ImuConfiguration record_from(const json& j) {
  zvc::ImuConfiguration r;
  r.physical_number = j.at("physical_number").get<std::uint8_t>();
  r.forward_axis = static_cast<zvc::HousingFace>(j.at("forward_axis").get<std::uint8_t>());
  r.up_axis = static_cast<zvc::HousingFace>(j.at("up_axis").get<std::uint8_t>());
  r.use_manual_offset = j.at("use_manual_offset").get<bool>();
  r.roll_manual_offset = static_cast<float>(j.at("roll_manual_offset").get<double>());
  r.pitch_manual_offset = static_cast<float>(j.at("pitch_manual_offset").get<double>());
  r.yaw_manual_offset = static_cast<float>(j.at("yaw_manual_offset").get<double>());
  r.use_manual_gyro_bias_compensation = j.at("use_manual_gyro_bias_compensation").get<bool>();
  r.gyro_x_bias = static_cast<float>(j.at("gyro_x_bias").get<double>());
  r.gyro_y_bias = static_cast<float>(j.at("gyro_y_bias").get<double>());
  r.gyro_z_bias = static_cast<float>(j.at("gyro_z_bias").get<double>());
  r.coordination_frame = j.at("coordination_frame").get<std::uint8_t>();
  return r;
}

// The patched IMU block as the log reader decodes it, field by field.
bool zvd_agrees(const Bytes& out, const zvc::ImuConfiguration& want, std::string& why) {
  // On each failure the comma expression stores the reason in why and then returns false, so why
  // means something only after a false result.
  const auto blocks = zvc::parse_blocks(out);
  if (!blocks) return why = blocks.error(), false;
  for (const zvc::ConfigBlockRef& ref : *blocks) {
    // The first block of kind 44 decides the outcome; later ones are not looked at.
    if (ref.kind != 44) continue;
    // The span points into out without copying, and the offset and length from parse_blocks select
    // exactly one block of it.
    const auto decoded = zvd::blocks::decode_block(
        std::span<const std::uint8_t>(out).subspan(ref.offset, ref.length));
    if (!decoded) return why = decoded.error().text(), false;
    if (decoded->outcome != zvd::blocks::DecodedBlock::Outcome::Block) {
      return why = "not decoded as a block", false;
    }
    const auto& props = decoded->block.props;
    // Brings the decoder's value types down to double so that one loop can compare them all. A
    // property that is missing or has an unexpected type gives NaN, which is unequal to
    // everything, itself included, and so counts as a difference.
    auto num = [&](std::string_view name) -> double {
      const zvd::blocks::PropValue* v = zvd::blocks::get_value(props, name);
      if (v == nullptr) return std::nan("");
      if (const auto* e = v->get_if<zvd::blocks::EnumValue>()) return e->item;
      if (const auto* b = v->get_if<bool>()) return *b ? 1 : 0;
      // Float to double is exact, and the expected value is widened in the same way, so an exact
      // comparison is right even for 0.1f.
      if (const auto* f = v->get_if<float>()) return *f;
      if (const auto* u = v->get_if<std::uint8_t>()) return *u;
      return std::nan("");
    };
    // The names are those of the log reader and differ from the record's: forward_axis is compared
    // with IMUXPlusFace and up_axis with IMUZPlusFace. A new field in the record needs a line
    // here, or it goes unchecked.
    const std::vector<std::pair<std::string_view, double>> fields{
        {"PhysicalNumber", want.physical_number},
        {"IMUXPlusFace", static_cast<double>(want.forward_axis)},
        {"IMUZPlusFace", static_cast<double>(want.up_axis)},
        {"UseManualOffset", want.use_manual_offset ? 1 : 0},
        {"RollManualOffset", want.roll_manual_offset},
        {"PitchManualOffset", want.pitch_manual_offset},
        {"YawManualOffset", want.yaw_manual_offset},
        {"UseManualGyroBiasCompensation", want.use_manual_gyro_bias_compensation ? 1 : 0},
        {"GyroXBias", want.gyro_x_bias},
        {"GyroYBias", want.gyro_y_bias},
        {"GyroZBias", want.gyro_z_bias},
        {"CoordinationFrame", want.coordination_frame},
    };
    for (const auto& [name, value] : fields) {
      if (num(name) != value) return why = std::string(name) + " differs", false;
    }
    return true;
  }
  return why = "no IMU block", false;
}

void write_file(const std::string& path, const Bytes& b) {
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // next step.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                              static_cast<std::streamsize>(b.size()));
}

int patch(const std::string& folder) {
  // r1 sets every field, with signs, a very small bias and fractions such as 0.1f that have no
  // exact binary form, so a lost bit or a swapped field is seen. r2 sets only the two faces and
  // leaves the rest at the record's defaults.
  zvc::ImuConfiguration r1;
  r1.physical_number = 3;
  r1.forward_axis = zvc::HousingFace::Right;
  r1.up_axis = zvc::HousingFace::Top;
  r1.use_manual_offset = true;
  r1.roll_manual_offset = -1.25f;
  r1.pitch_manual_offset = 0.1f;
  r1.yaw_manual_offset = 179.5f;
  r1.use_manual_gyro_bias_compensation = true;
  r1.gyro_x_bias = 0.003f;
  r1.gyro_y_bias = -7.75f;
  r1.gyro_z_bias = 1e-6f;
  r1.coordination_frame = 1;
  zvc::ImuConfiguration r2;
  r2.forward_axis = zvc::HousingFace::Back;
  r2.up_axis = zvc::HousingFace::Left;

  // The IMU block sits between two other blocks and has no extra bytes.
  const Bytes in_place = testkit::zvc_file({config_block(1), other(5, 3), imu_block(4, 0), other(12, 9)});
  // Here the existing IMU block has five bytes more than the fields need, with a block after it
  // that must still be found.
  const Bytes longer = testkit::zvc_file({config_block(2), imu_block(7, 5), other(5, 8)});
  // No IMU block at all, so the patch has to add one. The highest uid in use is 70.
  const Bytes none = testkit::zvc_file({config_block(3), other(5, 3), other(12, 70)});
  // Also without an IMU block, but uid 65535 is taken. It is the largest 16-bit number, so highest
  // plus one would not fit, and 1 is in use as well.
  const Bytes wrap = testkit::zvc_file({config_block(4), other(5, 65535), other(5, 1)});
  struct Case {
    const char* name;
    Bytes input;
    zvc::ImuConfiguration record;
    // True replaces the identifier with a fixed pattern; false hands back the one read from the
    // input.
    bool new_id;
  };
  // Each layout is tried as it is and with the length prefix, except the last, which is tried only
  // with it. The names become file names, so they must differ.
  const std::vector<Case> cases{
      {"in_place", in_place, r1, true},
      {"in_place_prefixed", prefixed(in_place), r2, false},
      {"longer", longer, r1, false},
      {"longer_prefixed", prefixed(longer), r1, true},
      {"append", none, r1, true},
      {"append_prefixed", prefixed(none), r2, true},
      {"append_wrap_prefixed", prefixed(wrap), r1, false},
  };
  json index = json::array();
  int failures = 0;
  for (const Case& c : cases) {
    // Dereferenced directly, which relies on each input above starting with a config_block.
    zvc::ConfigIdentifier id = *zvc::config_identifier(c.input);
    if (c.new_id) {
      // The new bytes count up from 0xC0, while the seeds in use stay below 0x50, so old and new
      // identifiers cannot be confused.
      for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(0xC0 + i);
    }
    const auto out = zvc::patch_imu_block(c.input, c.record, id);
    if (!out) {
      std::fprintf(stderr, "%s: %s\n", c.name, out.error().c_str());
      ++failures;
      // A refused patch leaves no files and no index entry, but the other cases still run and the
      // exit code reports the failure at the end.
      continue;
    }
    std::string why;
    if (!zvd_agrees(*out, c.record, why)) {
      std::fprintf(stderr, "%s: the log reader's decoder disagrees: %s\n", c.name, why.c_str());
      // No continue here: a result that the decoder disputes is still written and indexed, so the
      // outside checker can examine it too.
      ++failures;
    }
    write_file(folder + "/" + c.name + ".in", c.input);
    write_file(folder + "/" + c.name + ".out", *out);
    index.push_back({{"name", c.name},
                     {"record", record_json(c.record)},
                     {"identifier", std::vector<int>(id.begin(), id.end())}});
  }
  std::ofstream(folder + "/cases.json") << index.dump(1);
  return failures == 0 ? 0 : 1;
}

// vec and vec_from are inverses, so vectors have the same three-number form in the input and the
// output. vec_from throws when there are fewer than three numbers.
json vec(const maths::Vec3& v) { return json::array({v[0], v[1], v[2]}); }
maths::Vec3 vec_from(const json& j) { return {j.at(0).get<double>(), j.at(1).get<double>(), j.at(2).get<double>()}; }

int run_maths(const std::string& in_path, const std::string& out_path) {
  // A missing or malformed input file makes the parser throw. The results keep the order of the
  // rows, which is how the checker can pair them up.
  const json rows = json::parse(std::ifstream(in_path));
  json results = json::array();
  for (const json& row : rows) {
    // A null "imu" leaves the optional empty, so the table can also cover the maths without an IMU
    // record.
    std::optional<zvc::ImuConfiguration> imu;
    if (!row.at("imu").is_null()) imu = record_from(row.at("imu"));
    const auto flag = row.at("flag").get<std::uint8_t>();
    // The same record and flag go to all three functions, so each result row describes one
    // mounting.
    const auto [pitch, roll] = maths::tilt_angles(imu, flag, vec_from(row.at("accel")));
    const maths::Matrix3 m = maths::mounting_matrix(imu, flag);
    const maths::Vec3 g = maths::remap_gyro(
        imu, static_cast<zvc::HousingFace>(row.at("target_x").get<std::uint8_t>()),
        static_cast<zvc::HousingFace>(row.at("target_z").get<std::uint8_t>()), flag,
        vec_from(row.at("gyro")));
    results.push_back({{"pitch", pitch},
                       {"roll", roll},
                       {"matrix", json::array({vec(m[0]), vec(m[1]), vec(m[2])})},
                       {"gyro", vec(g)}});
  }
  std::ofstream(out_path) << results.dump();
  return 0;
}

// The worker's verified write of `written` to a logger holding `stored`;
// what the logger stores afterwards, or nothing with the reason printed.
std::optional<Bytes> write_through_worker(const Bytes& stored, const Bytes& written) {
  // One clock serves the emulator, the link and the worker. The sleep callbacks advance it by the
  // requested time, so their waits take no real time. They capture it by reference, so it is
  // declared first and outlives them.
  testkit::ManualClock clock;
  testkit::emu::EmuSetup setup;
  setup.config = stored;
  auto emulator = std::make_shared<testkit::emu::LoggerEmulator>(setup, clock);
  testkit::emu::TcpFace face(emulator);
  kolven_link::socket::SocketSettings settings;
  // The ports come from the running TcpFace, so it has to exist before the link is opened.
  settings.command_port = face.command_port();
  settings.stream_port = face.stream_port();
  auto link = kolven_link::wifi::new_socket_logger("127.0.0.1", settings, clock,
                                                   [&](std::chrono::milliseconds d) { clock.advance(d); });
  if (!link) {
    std::fprintf(stderr, "no link: %s\n", link.error().text().c_str());
    return std::nullopt;
  }
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<session::ImuSessionEvent>();
  session::WorkerTime time{&clock, [&](std::chrono::milliseconds d) { clock.advance(d); }};
  session::WorkerState state = session::new_worker_state(*link, nullptr, std::move(sender), std::move(time));
  // Runs to its end before any event is read, which works because the channel is unbounded and
  // holds the events until the loop below.
  session::write_and_verify(state, written);
  // Other events are skipped until the first write result. An empty queue ends the loop, and that
  // counts as a failure.
  while (auto e = receiver.try_recv()) {
    if (const auto* result = std::get_if<session::event::WriteResult>(&e->payload)) {
      // Returns the emulator's own copy, not the bytes that were sent, so the checker compares
      // what really arrived.
      if (result->result) return emulator->state().config;
      std::fprintf(stderr, "write failed: %s\n", result->result.error().english().c_str());
      return std::nullopt;
    }
  }
  std::fprintf(stderr, "no write result\n");
  return std::nullopt;
}

// Verified writes through the IMU mapping worker to the logger emulator over
// localhost TCP: what the emulator held before and stored after each.
int worker(const std::string& folder) {
  // Every field is set, and the values differ from those in patch. The same record and identifier
  // serve all the cases below.
  zvc::ImuConfiguration record;
  record.physical_number = 2;
  record.forward_axis = zvc::HousingFace::Left;
  record.up_axis = zvc::HousingFace::Bottom;
  record.use_manual_offset = true;
  record.roll_manual_offset = 0.75f;
  record.pitch_manual_offset = -3.5f;
  record.yaw_manual_offset = 90.0f;
  record.use_manual_gyro_bias_compensation = true;
  record.gyro_x_bias = -0.0625f;
  record.gyro_y_bias = 0.001f;
  record.gyro_z_bias = 12.0f;
  record.coordination_frame = 1;
  zvc::ConfigIdentifier id{};
  // XOR with the index gives a different value for every byte: 5A, 5B, 58, 59 and so on, so a
  // shifted or shortened identifier is noticed.
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(0x5A ^ i);

  // The IMU block lies in the middle of the chain, so blocks on both sides of it have to survive
  // the write.
  const Bytes chain = testkit::zvc_file({config_block(1), axis(24, 3, 0), axis(24, 4, 1), axis(24, 5, 2),
                                         imu_block(6, 0), axis(25, 7, 0)});
  // A similar chain without the IMU block, which makes the patch add one.
  const Bytes without = testkit::zvc_file({config_block(2), axis(24, 3, 0), axis(25, 7, 0)});
  struct Case {
    const char* name;
    Bytes stored;
  };
  const std::vector<Case> cases{
      {"worker_in_place", chain},
      {"worker_in_place_prefixed", prefixed(chain)},
      {"worker_append_prefixed", prefixed(without)},
  };
  json index = json::array();
  int failures = 0;
  for (const Case& c : cases) {
    // Patches what the logger already holds, as the worker's write is meant to replace that
    // configuration.
    const auto written = zvc::patch_imu_block(c.stored, record, id);
    if (!written) {
      std::fprintf(stderr, "%s: %s\n", c.name, written.error().c_str());
      ++failures;
      continue;
    }
    const auto kept = write_through_worker(c.stored, *written);
    // The detailed reason was already printed by write_through_worker; this line adds which case
    // it was.
    if (!kept) {
      std::fprintf(stderr, "%s: the worker's write did not verify\n", c.name);
      ++failures;
      continue;
    }
    write_file(folder + "/" + c.name + ".in", c.stored);
    // The .out file holds what the emulator stored, unlike in patch, where it holds the patch
    // result itself.
    write_file(folder + "/" + c.name + ".out", *kept);
    index.push_back({{"name", c.name}, {"record", record_json(record)}, {"identifier", std::vector<int>(id.begin(), id.end())}});
  }
  // patch writes a cases.json as well, so the two commands need separate folders or the later run
  // replaces the index of the earlier one.
  std::ofstream(folder + "/cases.json") << index.dump(1);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The size is tested before args[0] is read, so a call without arguments falls through to the
  // usage text and exit code 2. A failed case exits with 1.
  if (args.size() == 2 && args[0] == "patch") return patch(args[1]);
  if (args.size() == 3 && args[0] == "maths") return run_maths(args[1], args[2]);
  if (args.size() == 2 && args[0] == "worker") return worker(args[1]);
  std::fprintf(stderr, "usage: imu_sample patch <folder> | maths <in.json> <out.json> | worker <folder>\n");
  return 2;
}
