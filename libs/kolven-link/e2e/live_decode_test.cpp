// End to end: the sample log's data sectors streamed live over TCP and over
// the fake USB pipe, decoded with the sample database as the desktop
// program does, give the values the sample generator wrote (the values a
// conversion of the sample log gives).

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "dbc/from_dbc.hpp"
#include "dbc/parser.hpp"
#include "../tests/emu_link.hpp"
#include "../tests/emu_tcp.hpp"
#include "kolven_link/live.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zvd_sample.hpp"
#include "zvd/live_decode.hpp"
#include "zvd/reader.hpp"

namespace kolven_link::live {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
namespace sample = testkit::zvd_sample;

std::filesystem::path examples() { return testkit::source_dir() / "examples"; }

Bytes read_all(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

std::vector<Bytes> data_sectors() {
  const Bytes log = read_all(examples() / sample::kFileName);
  const std::uint32_t header = log[0] | (log[1] << 8) | (log[2] << 16) | (std::uint32_t{log[3]} << 24);
  std::vector<Bytes> out;
  for (std::size_t at = (header + 4 + 511) / 512 * 512; at + 512 <= log.size(); at += 512) {
    out.emplace_back(log.begin() + static_cast<std::ptrdiff_t>(at), log.begin() + static_cast<std::ptrdiff_t>(at + 512));
  }
  return out;
}

zvd::live_decode::LiveDecoder sample_decoder() {
  auto reader = zvd::reader::open_file(examples() / sample::kFileName);
  EXPECT_TRUE(reader);
  const Bytes text = read_all(examples() / "sample.dbc");
  auto parsed = dbc::parser::parse_bytes(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  EXPECT_TRUE(parsed);
  fenwyr_files::export_::ExportSelection sel;
  for (const auto& m : fenwyr_files::dbc_modes::from_dbc(*parsed).Messages) {
    auto& e = fenwyr_files::export_::message_entry(sel.messages, 0, m);
    for (const auto& s : m.Items) fenwyr_files::export_::add_message_channels(e, s);
  }
  return zvd::live_decode::build_live_decoder(std::make_shared<const zvd::reader::ZvdReader>(std::move(*reader)),
                                              std::move(sel));
}

// Takes every sector as a live frame, decodes it and checks two signals
// against the generator.
void check_stream(LiveSession& live, std::size_t sectors) {
  auto decoder = sample_decoder();
  std::size_t engine = 0;
  std::size_t speed = 0;
  for (std::size_t i = 0; i < sectors; ++i) {
    auto f = live.wait_frame(3s);
    ASSERT_TRUE(f) << i;
    for (const auto& v : zvd::live_decode::decode_live_values(decoder, *f)) {
      const auto t_ms = static_cast<std::int64_t>(std::floor(v.time * 1000.0 + 1e-6));
      EXPECT_EQ(v.group, "CAN0");
      if (v.name == "EngineData.EngineSpeed") {
        ++engine;
        EXPECT_DOUBLE_EQ(v.value, static_cast<double>(sample::triangle(t_ms, 10000, 800, 3000))) << v.time;
      } else if (v.name == "VehicleSpeed.Speed") {
        ++speed;
        EXPECT_NEAR(v.value, static_cast<double>(sample::triangle(t_ms, 10000, 0, 8000)) / 100.0, 1e-9) << v.time;
      }
    }
  }
  // 10 s of EngineData every 10 ms and VehicleSpeed every 20 ms on bus 0.
  EXPECT_EQ(engine, 1000u);
  EXPECT_EQ(speed, 500u);
}

TEST(LiveDecode, SampleSectorsOverTcp) {
  testing::EmuTcp emu;
  const auto sectors = data_sectors();
  emu.emulator->push_live_frames(sectors);
  emu.face.set_live_frame_gap(0ms);
  auto link = emu.connect();
  ASSERT_TRUE(link);
  auto live = link->start_live(1);
  ASSERT_TRUE(live) << live.error().text();
  check_stream(**live, sectors.size());
  EXPECT_TRUE((*live)->stop());
}

TEST(LiveDecode, SampleSectorsOverUsb) {
  testing::EmuLink emu({}, {}, true);
  const auto sectors = data_sectors();
  emu.emulator->push_live_frames(sectors);
  auto live = emu.link->start_live(1);
  ASSERT_TRUE(live) << live.error().text();
  check_stream(**live, sectors.size());
  EXPECT_TRUE((*live)->stop());
}

}  // namespace
}  // namespace kolven_link::live
