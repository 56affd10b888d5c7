// The mounting from a log recorded on the vehicle: ZVD logs built record by
// record (still and moving stretches, the 32-bit time stamp running over,
// one gyro axis only), the refusals before and while reading, the "Use" of a
// stretch with the gyro rule by configuration, and the "From a log..." row
// with its job behind a fake dialog.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "imu_fixture.hpp"
#include "imu_mapping/from_log_job.hpp"
#include "imu_mapping/mapping_session.hpp"
#include "imu_mapping/measure.hpp"
#include "imu_mapping/view.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "zvd/collectors.hpp"
#include "zvd/export.hpp"
#include "zvd/live_decode.hpp"
#include "zvd/reader.hpp"

namespace imu_from_log_test {

using namespace std::chrono_literals;
using namespace haldora::imu_mapping;
namespace fl = haldora::imu_mapping::from_log;
namespace fs = std::filesystem;
namespace zvc = haldora_services::imu::zvc;
using haldora::gui::DrawArea;
using Vec3 = haldora_services::imu::maths::Vec3;

// Lives for the whole run, because the tests compare the program's texts letter by letter in
// English. Tests that want Chinese put a second guard in an inner scope, and English holds again
// once that scope ends.
const haldora::i18n::LanguageGuard kEnglish(haldora::i18n::UiLanguage::English);

// Must agree with the default precision in ConfigSpec: plain_stamp divides by it, so a log written
// with another precision needs its own stamp function.
constexpr double kTick = 1e-5;  // the fixtures' 10 µs per tick
constexpr double kDeg = std::numbers::pi / 180.0;

// One instant of the simulated drive. The helpers fill it by position as time, acceleration,
// number of gyro axes, so the order of the members matters.
struct Reading {
  double t = 0.0;
  Vec3 accel{};
  // How many gyroscope channels give a value (X first), and the value.
  int gyro_axes = 3;
  // Three different values that a 32-bit float holds exactly, so an axis read in the wrong place
  // shows and storing them as floats loses nothing.
  Vec3 gyro{0.5, -0.25, 0.125};
};

// The unit vector of gravity leaned towards X: 0 degrees gives {0, 0, 1}, 10 degrees about {0.174,
// 0, 0.985}. Its length stays 1, so only the direction tells two tilts apart.
Vec3 tilted(double degrees) { return {std::sin(degrees * kDeg), 0.0, std::cos(degrees * kDeg)}; }

// Readings every 0.1 s from `from` for `seconds`.
void still(std::vector<Reading>& out, double from, double seconds, const Vec3& accel, int gyro_axes = 3) {
  // Rounding keeps a product that lands just under a whole number from losing a reading. The end
  // is exclusive: 3.0 seconds give 30 readings, the last one 2.9 s after the first.
  for (int i = 0; i < static_cast<int>(std::lround(seconds * 10.0)); ++i)
    out.push_back({from + 0.1 * i, accel, gyro_axes});
}
// The same spacing as still(), but each axis swings at its own rate, so neighbouring readings jump
// instead of drifting. The values follow from the index alone and are the same in every run.
void moving(std::vector<Reading>& out, double from, double seconds) {
  for (int i = 0; i < static_cast<int>(std::lround(seconds * 10.0)); ++i) {
    const double k = i;
    // The number of gyro axes is left at its default, so moving readings carry all three.
    out.push_back({from + 0.1 * i, {0.6 * std::sin(k), 0.5 * std::cos(1.7 * k), 1.0 + 0.4 * std::sin(2.3 * k)}});
  }
}

// The records of the readings: the gyro first, then accelerometer X, Y and
// Z, each with the reading's time stamp; `stamp` turns a time into one.
std::vector<testkit::LogBytes> records_of(const std::vector<Reading>& readings,
                                          const std::function<std::uint32_t(double)>& stamp) {
  // The order within a reading matters. A sample is completed by accelerometer Z, so the gyro
  // values have to come before it to belong to the same sample, and X and Y have to be there
  // already.
  std::vector<testkit::LogBytes> records;
  for (const Reading& r : readings) {
    const std::uint32_t s = stamp(r.t);
    // With gyro_axes at 0 no gyro record is written at all, with 1 only X, with 2 X and Y.
    for (int a = 0; a < r.gyro_axes; ++a)
      records.push_back(testkit::sample_f32(static_cast<std::uint16_t>(imu_test::kGyroX + a), s,
                                            static_cast<float>(r.gyro[a])));
    for (int a = 0; a < 3; ++a)
      records.push_back(testkit::sample_f32(static_cast<std::uint16_t>(imu_test::kAccelX + a), s,
                                            static_cast<float>(r.accel[a])));
  }
  return records;
}

// Rounds to the nearest tick, so 0.1 s is 10,000. The cast keeps the low 32 bits, which makes
// stamps from about 42,949 s on start again from zero.
std::uint32_t plain_stamp(double t) { return static_cast<std::uint32_t>(std::llround(t / kTick)); }

// The configuration and the records come from the same channel numbers in the fixture, so the
// reader can match them. Empty readings give a log that holds a configuration and no samples,
// which is enough for the decoder test.
fs::path write_log(const testkit::TempDir& dir, const std::string& name, const std::vector<Reading>& readings,
                   imu_test::ConfigSpec spec = {},
                   const std::function<std::uint32_t(double)>& stamp = plain_stamp) {
  const auto records = records_of(readings, stamp);
  return testkit::ZvdLogBuilder(testkit::zvd_config::config_area(imu_test::imu_zvd_config(spec)))
      .records(records)
      .write(dir.path() / name);
}

double duration(const fl::StillStretch& s) { return s.end - s.start; }

// ----- The channel decoder the job reads with

TEST(ImuFromLogDecoder, ResolvesTheChannelsOfTheLogsConfiguration) {
  testkit::TempDir dir;
  const fs::path log = write_log(dir, "a.zvd", {});
  auto reader = zvd::reader::open_file(log);
  ASSERT_TRUE(reader) << reader.error().text();
  // The answer pairs the channel's number with the layout that decode_physical needs to turn
  // record bytes into a value.
  const auto accel = zvd::reader::channel_decoder(*reader, imu_test::kAccelZ);
  ASSERT_TRUE(accel);
  EXPECT_EQ(accel->first, imu_test::kAccelZ);
  const std::vector<std::uint8_t> bytes{0x00, 0x00, 0x80, 0x3F};  // 1.0f
  const auto value = fenwyr_core::binary_data::decode_physical(accel->second, bytes);
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 1.0);
  EXPECT_FALSE(zvd::reader::channel_decoder(*reader, std::nullopt));
  EXPECT_FALSE(zvd::reader::channel_decoder(*reader, 999)) << "no block";
  EXPECT_FALSE(zvd::reader::channel_decoder(*reader, 0)) << "the configuration block is no signal";
}

// ----- Reading

TEST(ImuFromLogRead, RefusalsBeforeAndWhileReading) {
  testkit::TempDir dir;
  std::vector<Reading> enough;
  // Forty samples, well over the least amount, so the logs made from them can be refused only for
  // the missing axis or for the file name.
  still(enough, 0.0, 4.0, tilted(0));
  // The length is passed because the bytes hold zeros, at which a plain C string would end. This
  // file and the next have all four bytes, so they are refused for what the bytes say; the
  // two-byte file below runs out before that.
  const fs::path eight = dir.write("eight.zvd", std::string("\x08\x00\x00\x00", 4));
  const fs::path two_million = dir.write("big.zvd", std::string("\x80\x84\x1E\x00", 4));
  const fs::path short_head = dir.write("short.zvd", std::string("\x20\x00", 2));
  imu_test::ConfigSpec without_z;
  without_z.accel_z = false;
  const fs::path no_z = write_log(dir, "noz.zvd", enough, without_z);
  // The content is an ordinary readable log. The refusal goes by the extension, in capitals too.
  const fs::path zve = write_log(dir, "trip.ZVE", enough);
  // 29 samples, one fewer than the 30 that the next test sees accepted.
  std::vector<Reading> few;
  still(few, 0.0, 2.9, tilted(0));
  const fs::path twenty_nine = write_log(dir, "few.zvd", few);
  const struct {
    fs::path path;
    std::string error;
  } cases[] = {
      {eight, "This doesn't look like a logger log (.zvd)."},
      {two_million, "This doesn't look like a logger log (.zvd)."},
      {short_head, short_head.string() + ": unexpected end of file"},
      {dir.path() / "missing.zvd", (dir.path() / "missing.zvd").string() + ": No such file or directory"},
      {no_z, "This log has no accelerometer channels."},
      {zve, zve.string() + ": encrypted logs (.zve) are not supported"},
      {twenty_nine, "This log has too little accelerometer data."},
  };
  for (const auto& c : cases) {
    const auto read = fl::read_log(c.path);
    ASSERT_FALSE(read) << c.path;
    EXPECT_EQ(read.error(), c.error);
  }
  // The job's thread runs in English; the refusal keeps what it is made of,
  // so the pane writes it in Chinese, the system's reasons and paths as given.
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(fl::read_log(no_z).error().str(), "此日志没有加速度计通道。");
  EXPECT_EQ(fl::read_log(zve).error().str(), zve.string() + "：不支持加密日志（.zve）");
  EXPECT_EQ(fl::read_log(short_head).error().str(), short_head.string() + ": unexpected end of file");
}

TEST(ImuFromLogRead, ThirtySamplesUnderThreeSecondsGiveNoStretch) {
  testkit::TempDir dir;
  std::vector<Reading> readings;
  still(readings, 0.0, 3.0, tilted(0));  // 30 samples over 2.9 s
  // The specification is filled by position: name, then IMU block. The seed, the Z axis and the
  // precision keep their defaults.
  const auto read = fl::read_log(write_log(dir, "short trip.zvd", readings, {"Bench", imu_test::mounting()}));
  // Enough samples but no still stretch is a success with an empty list, not an error, and the
  // pane words the two cases differently.
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->samples, 30u);
  EXPECT_TRUE(read->stretches.empty());
  EXPECT_EQ(read->log_name, "short trip.zvd");
  // Compares the whole block after writing and reading it. A field that mounting() sets must
  // therefore also be written by imu_zvd_config.
  EXPECT_EQ(read->mounting, imu_test::mounting()) << "the log's IMU block";
  ASSERT_GE(read->configuration.size(), 20u);
  EXPECT_TRUE(zvc::config_identifier(read->configuration)) << "the configuration with its length bytes";
}

TEST(ImuFromLogRead, StillAndMovingStretches) {
  testkit::TempDir dir;
  std::vector<Reading> two;
  // 50 still, 30 moving and 70 still readings make the 150 samples expected below. The longer
  // stretch is recorded last, so the order of the list can't come from the order in the log.
  still(two, 0.0, 5.0, tilted(0));
  moving(two, 5.0, 3.0);
  still(two, 8.0, 7.0, tilted(10));
  const auto read = fl::read_log(write_log(dir, "two.zvd", two));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->samples, 150u);
  ASSERT_EQ(read->stretches.size(), 2u);
  const fl::StillStretch& first = read->stretches[0];
  const fl::StillStretch& second = read->stretches[1];
  // 8.0 s as ticks of 10 µs reads back a hair below 8.0, outside the
  // window that starts at 8.0: the stretch begins with the next sample.
  EXPECT_NEAR(first.start, 8.05, 0.06) << "the 7 s stretch first";
  // Stretches are listed longest first, not by time, so index 0 is the one that starts at about 8
  // s.
  EXPECT_GT(duration(first), duration(second));
  EXPECT_NEAR(second.start, 0.0, 1e-6);
  // The log holds 32-bit floats, so the mean agrees with the computed sine only to about seven
  // digits.
  EXPECT_NEAR(first.pose.accel[0], std::sin(10 * kDeg), 1e-6);
  EXPECT_NEAR(second.pose.accel[0], 0.0, 1e-6);
  ASSERT_TRUE(first.pose.gyro) << "every sample had the three gyro values";
  EXPECT_NEAR((*first.pose.gyro)[1], -0.25, 1e-6);

  std::vector<Reading> pause;
  moving(pause, 0.0, 5.0);
  // 29 readings, from 5.0 to 7.8 s. The moving readings on both sides must not be drawn in to fill
  // the stretch up to its least length.
  still(pause, 5.0, 2.9, tilted(0));
  moving(pause, 7.9, 5.0);
  const auto paused = fl::read_log(write_log(dir, "pause.zvd", pause));
  ASSERT_TRUE(paused) << paused.error();
  EXPECT_TRUE(paused->stretches.empty()) << "a 2.9 s pause is no stretch";

  std::vector<Reading> one_gyro;
  // Six seconds at rest, long enough for a stretch. The missing gyro axes leave the pose without a
  // gyro mean but must not cost the stretch itself.
  still(one_gyro, 0.0, 6.0, tilted(0), 1);
  const auto partial = fl::read_log(write_log(dir, "gyro x.zvd", one_gyro));
  ASSERT_TRUE(partial) << partial.error();
  ASSERT_EQ(partial->stretches.size(), 1u);
  EXPECT_FALSE(partial->stretches[0].pose.gyro) << "one gyro axis only: no gyro mean";
}

TEST(ImuFromLogRead, SlowTiltIsCutAtThreeDegrees) {
  testkit::TempDir dir;
  std::vector<Reading> readings;
  // Each reading leans 0.02° more than the one before, so no two neighbours differ enough to look
  // like movement. Only the comparison with the direction at the start of the stretch can end it.
  for (int i = 0; i < 200; ++i) readings.push_back({0.1 * i, tilted(0.02 * i), 0});  // 0.2° per second
  const auto read = fl::read_log(write_log(dir, "tilt.zvd", readings));
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->stretches.size(), 1u);
  // The first 30 samples point 0.29° on average; 16.4 s is 2.99° from that,
  // 16.5 s 3.01°.
  EXPECT_NEAR(read->stretches[0].start, 0.0, 1e-9);
  // The tolerance is far below the 0.1 s between readings, so an end one sample too early or too
  // late fails.
  EXPECT_NEAR(read->stretches[0].end, 16.4, 1e-6);
}

TEST(ImuFromLogRead, TheWrappingTimeStampContinuesTheTimeAxis) {
  testkit::TempDir dir;
  std::vector<Reading> readings;
  still(readings, 0.0, 10.0, tilted(0));
  // 0.25 s before the 32-bit counter runs over.
  const auto wrapping = [](double t) { return static_cast<std::uint32_t>(0xFFFFFFFFull - 24999 + plain_stamp(t)); };
  // The counter starts 25,000 ticks short of running over. The readings at 0, 0.1 and 0.2 s lie
  // before that point, and the one at 0.3 s gets the small stamp 5,000.
  const auto read = fl::read_log(write_log(dir, "wrap.zvd", readings, {}, wrapping));
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->stretches.size(), 1u);
  EXPECT_NEAR(read->stretches[0].start, 0.0, 1e-6);
  EXPECT_NEAR(read->stretches[0].end, 9.5, 1e-6) << "one time axis across the wrap";

  // A drop of 3 s stays a step back: the times stay within the 7 s the
  // stamps span, not 2^32 ticks later.
  std::vector<Reading> back;
  // The first run ends at 4.9 s and the second starts at 2.0 s, so the stamp falls from 490,000 to
  // 200,000. That is far less than half the counter's range, which is what tells a step back from
  // a counter that ran over.
  still(back, 0.0, 5.0, tilted(0));
  still(back, 2.0, 5.0, tilted(0));
  const auto stepped = fl::read_log(write_log(dir, "back.zvd", back));
  ASSERT_TRUE(stepped) << stepped.error();
  ASSERT_EQ(stepped->stretches.size(), 1u);
  EXPECT_NEAR(stepped->stretches[0].start, 0.0, 1e-6);
  EXPECT_LT(stepped->stretches[0].end, 7.0);
}

TEST(ImuFromLogRead, ALongLogGivesEverySampleAndTheStretchesOfItsSamples) {
  // More samples than the first room for them and far more sectors than
  // one hand-over of the record walk: parked 10 s of every 40 s, at 50 Hz.
  testkit::TempDir dir;
  // 80,000 readings at 0.02 s cover 1,600 s, which makes 40 parkings of 10 s each.
  std::vector<Reading> readings;
  for (int i = 0; i < 80'000; ++i) {
    const double t = 0.02 * i;
    const double k = i;
    const bool parked = std::fmod(t, 40.0) < 10.0;
    // Every parking leans 0.01° more than the last, from 2.00° to 2.39°. Parkings of the same
    // length thus differ in their pose, and a mix-up between them is seen.
    Reading r{t, parked ? tilted(2.0 + std::floor(t / 40.0) * 0.01)
                        : Vec3{0.3 * std::sin(0.37 * k), 0.2 * std::cos(0.53 * k), 1.0 + 0.2 * std::sin(0.71 * k)}};
    // Readings 3, 10, 17 and so on leave out gyro Z. The first reading has all three axes, so a
    // full gyro value is known from the start.
    r.gyro_axes = i % 7 == 3 ? 2 : 3;
    readings.push_back(r);
  }
  const fs::path log = write_log(dir, "long.zvd", readings);
  const auto read = fl::read_log(log);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->samples, readings.size());

  // The samples the records carry, rebuilt here as the walk must build them.
  auto reader = zvd::reader::open_reader(zvd::reader::LogSource::file(log), "long.zvd", true);
  ASSERT_TRUE(reader);
  std::vector<ImuSample> expected;
  // Holds the whole last vector instead of one value per axis. That comes to the same here,
  // because each reading carries the same default gyro values.
  std::optional<Vec3> gyro;
  for (const Reading& r : readings) {
    // The records store 32-bit floats, so the expected values take the same way through float.
    // Without it the exact comparison at the end would fail in the last digits.
    const auto f = [](double v) { return static_cast<double>(static_cast<float>(v)); };
    ImuSample s;
    // Built from the rounded stamp and the reader's own tick, not from r.t: the two can differ in
    // the last bits, and the stretches are compared for exact equality.
    s.time = static_cast<double>(plain_stamp(r.t)) * reader->tick - static_cast<double>(plain_stamp(0.0)) * reader->tick;
    s.accel = {f(r.accel[0]), f(r.accel[1]), f(r.accel[2])};
    // An axis left out keeps the value it had last.
    if (r.gyro_axes == 3) gyro = Vec3{f(r.gyro[0]), f(r.gyro[1]), f(r.gyro[2])};
    s.gyro = gyro;
    expected.push_back(s);
  }
  const auto stretches = fl::find_still_moments(expected);
  // A full list, so the comparison below also covers which of the parkings are chosen and in what
  // order.
  ASSERT_EQ(stretches.size(), fl::kMostMoments);
  EXPECT_EQ(read->stretches, stretches);
}

// The samples of a log as one sequential walk of its records gives them,
// and their still stretches: what the reading must give however it cuts
// the log up.
struct OnePass {
  std::size_t samples = 0;
  std::vector<fl::StillStretch> stretches;
};
// Reads the records one after the other on one thread and keeps all state in local variables. It
// shares the record decoding and find_still_moments with the reading under test, so what it checks
// is the cutting into ranges and the joining, not the search itself.
OnePass one_pass(const fs::path& log) {
  auto reader = zvd::reader::open_reader(zvd::reader::LogSource::file(log), log.filename().string(), true);
  EXPECT_TRUE(reader);
  // The position is the slot used further down: 0 to 2 are accelerometer X, Y and Z, 3 to 5 the
  // gyro axes. Reordering the list breaks the tests on slot and latest.
  std::vector<std::optional<std::pair<std::uint16_t, fenwyr_core::binary_data::RawValueLayout>>> decoders;
  for (std::uint16_t uid : {imu_test::kAccelX, imu_test::kAccelY, imu_test::kAccelZ, imu_test::kGyroX,
                            imu_test::kGyroY, imu_test::kGyroZ})
    decoders.push_back(zvd::reader::channel_decoder(*reader, uid));
  auto records = zvd::export_::open_records(*reader, false);
  EXPECT_TRUE(records);
  std::vector<ImuSample> samples;
  // The last value seen in each slot. It is never cleared, so an axis left out of a reading
  // repeats its previous value.
  std::array<std::optional<double>, 6> latest{};
  std::optional<std::uint32_t> previous;
  std::optional<double> origin;
  std::uint64_t offset = 0;
  for (;;) {
    const auto batch = zvd::export_::next_record(*records);
    // An empty pointer marks the end of the records. An error ends the walk as well, and the
    // samples gathered so far are kept.
    if (!batch || *batch == nullptr) break;
    for (const auto& record : **batch) {
      if (record.kind() != zvd::collectors::RecordKind::ChannelValue) continue;
      // Six means that no channel matched. A channel the configuration lacks has no decoder and so
      // never matches.
      std::size_t slot = 0;
      while (slot < 6 && !(decoders[slot] && decoders[slot]->first == record.uid())) ++slot;
      if (slot == 6) continue;
      const auto value = fenwyr_core::binary_data::decode_physical(decoders[slot]->second, record.data.span());
      // Skipped before the stamp is looked at, so a value that can't be decoded changes neither
      // the time axis nor the latest values.
      if (!value) continue;
      const std::uint32_t stamp = record.time();
      // A smaller stamp counts as a counter that ran over only if it fell by half the 32-bit range
      // or more. From 4,294,960,000 to 5,000 the difference taken as signed is -12,296, so the
      // range is added. From 490,000 to 200,000 it is +290,000, so the time simply steps back.
      if (previous && static_cast<std::int32_t>(*previous - stamp) < 0 && stamp < *previous)
        offset += reader->timestamp_range;
      previous = stamp;
      const double t = static_cast<double>(stamp + offset) * reader->tick;
      // Time zero is the first value decoded on any of the six channels, which may be a gyro
      // value, not the first complete sample.
      if (!origin) origin = t;
      latest[slot] = *value;
      // Only accelerometer Z completes a sample and gives it its time. Until X and Y have both
      // been seen, a Z value is only remembered.
      if (slot != 2 || !latest[0] || !latest[1]) continue;
      ImuSample s{t - *origin, {*latest[0], *latest[1], *value}, std::nullopt};
      // The gyro is all or nothing: a sample has none until each of the three axes has been seen
      // once.
      if (latest[3] && latest[4] && latest[5]) s.gyro = Vec3{*latest[3], *latest[4], *latest[5]};
      samples.push_back(s);
    }
  }
  return {samples.size(), fl::find_still_moments(samples)};
}

TEST(ImuFromLogRead, ALogSplitAcrossTheReadingRangesGivesTheStretchesOfOnePass) {
  testkit::TempDir dir;
  // Still and moving stretches at 20 Hz, the counter running over inside
  // the second still stretch, a value out of the sensor's range, a sector
  // emptied by an impossible length, one given up for a record too short to
  // hold a time stamp, and the file cut inside its last sector.
  std::vector<Reading> readings;
  // 1,200 readings at 0.05 s cover 60 s. Each 15 s begin with 9 s at rest, at 2°, 9°, 16° and 23°.
  for (int i = 0; i < 1200; ++i) {
    const double t = 0.05 * i;
    const bool parked = std::fmod(t, 15.0) < 9.0;
    const double k = i;
    readings.push_back({t, parked ? tilted(2.0 + std::floor(t / 15.0) * 7.0)
                                  : Vec3{0.3 * std::sin(0.37 * k), 0.2 * std::cos(0.53 * k), 1.0 + 0.2 * std::sin(0.71 * k)},
                        i % 11 == 5 ? 2 : 3});
  }
  // The counter runs over just after 20 s, and the second rest lasts from 15 to 24 s.
  const auto wrapping = [](double t) { return static_cast<std::uint32_t>(0xFFFFFFFFull - 2'000'000 + plain_stamp(t)); };
  auto records = records_of(readings, wrapping);
  // Lands among the readings at 16.9 s, while the counter is still near its top, but its stamp for
  // 25 s has already run over to 499,999. A reader that took the time from this undecodable value
  // would count the run-over too early and push all later samples out by the whole range.
  records.insert(records.begin() + 2000, testkit::sample_f32(imu_test::kAccelX, wrapping(25.0), 100.0f));
  testkit::ZvdLogBuilder builder(testkit::zvd_config::config_area(imu_test::imu_zvd_config({})));
  builder.records(records);
  // Makes sure that the two sectors replaced below lie well inside the log, and that there are
  // enough sectors for several ranges at once.
  ASSERT_GT(builder.sector_count(), 150u);
  const std::vector<std::uint8_t> nothing;
  builder.replace(40, testkit::zvd_sector_raw(0xFFFF, nothing));
  const std::vector<std::uint8_t> stamp_part{1, 2};
  builder.replace(90, testkit::zvd_sector({testkit::sample_f32(imu_test::kAccelZ, wrapping(20.0), 1.0f),
                                           testkit::zvd_record(imu_test::kAccelZ, stamp_part, stamp_part)}));
  // Holds a full set of X, Y and Z a second after the last reading, so whether the cut sector
  // counts shows in the number of samples.
  builder.tail(testkit::concat({{36, 0}, testkit::sample_f32(imu_test::kAccelX, wrapping(61.0), 0.1f),
                                testkit::sample_f32(imu_test::kAccelY, wrapping(61.0), 0.1f),
                                testkit::sample_f32(imu_test::kAccelZ, wrapping(61.0), 1.0f), {1, 2, 3}}));
  const fs::path log = builder.write(dir.path() / "ranges.zvd");

  // A step back in time: the samples are searched once sorted.
  std::vector<Reading> back;
  still(back, 0.0, 5.0, tilted(0));
  still(back, 2.0, 5.0, tilted(0));
  const fs::path stepped = write_log(dir, "back.zvd", back);

  for (const fs::path& path : {log, stepped}) {
    const OnePass expected = one_pass(path);
    // Two empty lists would be equal too, and the comparisons below would prove nothing.
    ASSERT_FALSE(expected.stretches.empty()) << path;
    // One sector per range puts a cut at every sector border. The axes of a reading, the last gyro
    // values and the counter's run-over then have to be carried from one range to the next. The
    // result must not depend on the thread count either.
    for (const std::uint64_t sectors : {1, 3, 7, 64, 0}) {
      for (const unsigned threads : {1u, 2u, 3u, 8u}) {
        const auto read = fl::read_log(path, {sectors, threads});
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->samples, expected.samples) << path << " " << sectors << " sectors, " << threads << " threads";
        EXPECT_EQ(read->stretches, expected.stretches) << path << " " << sectors << " sectors, " << threads << " threads";
      }
    }
  }
  // The log has four rests. At least three must survive the damaged sectors, or the comparison
  // would cover too little.
  EXPECT_GE(one_pass(log).stretches.size(), 3u);
}

TEST(ImuFromLogRead, ALogWhoseRingOfSectorsStartsMidFileIsReadInItsOwnOrder) {
  // A trigger pre-buffer: the chain sector, then a ring of sectors whose
  // oldest sector lies after its newest one, then the sectors after the
  // trigger. Still and moving stretches at 10 Hz run through all of them.
  testkit::TempDir dir;
  // 520 readings. The four rests differ in length and in tilt, so each can be recognised wherever
  // its sectors are placed.
  std::vector<Reading> readings;
  still(readings, 0.0, 8.0, tilted(0));
  moving(readings, 8.0, 4.0);
  still(readings, 12.0, 10.0, tilted(6));
  moving(readings, 22.0, 4.0);
  still(readings, 26.0, 14.0, tilted(12));
  moving(readings, 40.0, 4.0);
  still(readings, 44.0, 8.0, tilted(3));
  // Packed in order of time first; log_of then only rearranges whole sectors.
  const std::vector<testkit::LogBytes> in_order = testkit::pack_sectors(records_of(readings, plain_stamp));
  constexpr std::uint32_t kRing = 40;
  constexpr std::uint32_t kNewest = 15;  // the ring's newest sector, from its first
  // Leaves more than ten sectors to follow the ring as the part after the trigger.
  ASSERT_GT(in_order.size(), kRing + 10);

  const auto log_of = [&](bool trigger, const std::string& name) {
    zvd::blocks::ZvdConfig config = imu_test::imu_zvd_config({});
    // The number must be the one in the chain record below, which belongs to this block. Without
    // the block, the same sectors are read in file order.
    if (trigger) testkit::zvd_config::trigger(config, 9);
    testkit::ZvdLogBuilder b(testkit::zvd_config::config_area(config));
    // The chain sector takes the next free place, so the ring begins one further on.
    const std::uint32_t e2 = b.next_file_sector() + 1;
    // e2 is the ring's first sector, e3 its newest and e4 its last. With 40 sectors and the newest
    // at 15, places 0 to 15 hold sectors 24 to 39 in order of time, and places 16 to 39 hold
    // sectors 0 to 23. The right order is therefore from after e3 to e4, then from e2 to e3, then
    // on behind the ring.
    const std::uint32_t e3 = e2 + kNewest, e4 = e2 + kRing - 1;
    // The chain's numbers differ from the places in the file by this constant, so a reader can't
    // use them as file positions directly.
    constexpr std::uint32_t kBase = 1000;  // the logger's own sector numbers
    b.sector(testkit::zvd_sector({testkit::chain_record(9, {7, e2 + kBase, e3 + kBase, e4 + kBase, 0, 0, 0, 0})}));
    // The ring's sectors after its newest one come first in time.
    for (std::uint32_t r = 0; r < kRing; ++r)
      b.sector(in_order[r <= kNewest ? kRing - 1 - kNewest + r : r - kNewest - 1]);
    // From here on, order in the file and order in time are the same.
    for (std::size_t i = kRing; i < in_order.size(); ++i) b.sector(in_order[i]);
    return b.write(dir.path() / name);
  };
  const fs::path log = log_of(true, "ring.zvd");
  const OnePass expected = one_pass(log);
  // Checks the yardstick itself: one pass must find every reading before anything is compared with
  // it.
  ASSERT_EQ(expected.samples, readings.size());
  ASSERT_GE(expected.stretches.size(), 3u);
  // Read in file order, the same sectors give other stretches.
  const auto file_order = fl::read_log(log_of(false, "file-order.zvd"));
  ASSERT_TRUE(file_order) << file_order.error();
  // Shows that the order matters for this log. If both orders gave the same stretches, the loop
  // below couldn't tell whether the ring was followed.
  EXPECT_NE(file_order->stretches, expected.stretches);

  for (const std::uint64_t sectors : {1, 3, 0}) {
    for (const unsigned threads : {1u, 2u, 8u}) {
      const auto read = fl::read_log(log, {sectors, threads});
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read->samples, expected.samples) << sectors << " sectors, " << threads << " threads";
      EXPECT_EQ(read->stretches, expected.stretches) << sectors << " sectors, " << threads << " threads";
    }
  }
}

// ----- Using a stretch

FromLogResult result_under(std::uint8_t seed) {
  // The seed goes into the configuration's GUID, so results with different seeds stand for logs
  // recorded under different configurations. The two stretches differ only in X, and 60 samples at
  // 10 Hz fit the end at 6 s.
  FromLogResult r;
  r.log_name = "trip.zvd";
  r.configuration = imu_test::imu_config({"Log", imu_test::mounting(), seed});
  r.mounting = imu_test::mounting();
  for (const double x : {0.0, 0.1}) {
    fl::StillStretch s;
    s.pose.accel = {x, 0.0, 1.0};
    s.pose.gyro = Vec3{0.5, 0.5, 0.5};
    s.pose.samples = 60;
    s.pose.rate_hz = 10.0;
    s.end = 6.0;
    r.stretches.push_back(s);
  }
  return r;
}

TEST(ImuFromLogUse, GyroOnlyFromTheLoggersOwnConfiguration) {
  const auto identifier_of = [](std::uint8_t seed) {
    return *zvc::config_identifier(imu_test::imu_config({"Log", imu_test::mounting(), seed}));
  };
  // The log always has seed 1. If the logger's configuration is known and different, the gyro mean
  // is dropped and the logger's identifier is recorded, not the log's. If none was read, there is
  // nothing to contradict the log: the gyro stays and the log's identifier is used.
  const struct {
    std::optional<std::uint8_t> logger_seed;  // none: no configuration read
    bool gyro_kept;
    ConfigIdentifier recorded;
  } cases[] = {
      {1, true, identifier_of(1)},
      {2, false, identifier_of(2)},
      {std::nullopt, true, identifier_of(1)},
  };
  for (const auto& c : cases) {
    ImuMappingSession s;
    if (c.logger_seed) {
      s.configuration = ImuConfigSnapshot{};
      s.configuration->identifier = identifier_of(*c.logger_seed);
    }
    s.from_log_result = result_under(1);
    fl::use_still_stretch(s, 0, kModelKolven2);
    ASSERT_EQ(s.poses.size(), 1u);
    EXPECT_EQ(s.poses[0].pose.gyro.has_value(), c.gyro_kept);
    EXPECT_EQ(s.poses[0].configuration_identifier, c.recorded);
    EXPECT_EQ(s.poses[0].mounting, imu_test::mounting()) << "the log's mounting";
    EXPECT_EQ(s.step_marker, kMarkerMeasured);
  }
  ImuMappingSession s;
  s.from_log_result = result_under(1);
  // Too short to contain an identifier. No logger configuration was read either, so there is no
  // other source for one, yet the pose is still taken.
  s.from_log_result->configuration = {1, 2, 3};
  fl::use_still_stretch(s, 0, kModelKolven2);
  ASSERT_EQ(s.poses.size(), 1u);
  EXPECT_EQ(s.poses[0].configuration_identifier, ConfigIdentifier{}) << "an unreadable identifier: zeros";
}

// ----- The row and the result list in headless frames

struct RowBench {
  // Declared first and so destroyed last: the logs stay on disk until everything that might read
  // them is gone.
  testkit::TempDir dir;
  std::shared_ptr<testkit::gui::FakeDialogs> dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  haldora::gui::GuiContextHandle handle =
      std::make_shared<haldora::gui::GuiContext>(nullptr, std::make_shared<testkit::gui::FakeRepainter>());
  testkit::gui::FormHarness ui{{800.0f, 500.0f}};
  ImuMappingSession session;
  view::DrawnTrace trace;

  RowBench() {
    haldora::file_picker::set_dialog_backend(dialogs);
    session.gui_context = handle;
    for (int i = 0; i < 3; ++i) frame();
  }
  // The order matters. A job waiting for a dialog ends only when it is answered, so each open one
  // is cancelled first. settle() then waits for the jobs while session and handle still exist, and
  // only after that is the shared dialog backend taken away.
  ~RowBench() {
    for (std::size_t n = dialogs->open_now(); n > 0; --n) dialogs->answer(std::nullopt);
    settle();
    haldora::file_picker::set_dialog_backend(nullptr);
  }
  void draw(DrawArea& area) {
    area.set_cursor({area.rect().Min.x + 6.0f, area.rect().Min.y + 6.0f});
    fl::show_from_log_row(session, area);
    fl::show_from_log_result(session, area, kModelKolven2);
  }
  // Emptied before drawing, so the trace describes the latest frame only. Pointers that find()
  // returned earlier are no longer valid afterwards.
  void frame() {
    trace.items.clear();
    view::TraceScope scope(trace);
    ui.frame([&](DrawArea& area) { draw(area); });
  }
  void click_at(ImVec2 at) {
    view::TraceScope scope(trace);
    // The trace is emptied inside the drawing function, so however many frames the click takes,
    // only the items of the last one remain.
    ui.click(at, [&](DrawArea& area) {
      trace.items.clear();
      draw(area);
    });
  }
  // A job's result reaches the session only through poll_pane_job, so this has to poll and not
  // merely wait. It gives up after 2,000 rounds of 5 ms, at least 10 s, and the checks at the end
  // then report the job that is still open.
  void settle() {
    const auto shared = haldora::file_picker::shared_state(*handle);
    for (int i = 0; i < 2000 && (!session.pane_job.empty() || shared->pending_jobs.load() != 0); ++i) {
      poll_pane_job(session, *handle);
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(session.pane_job.empty());
    EXPECT_EQ(shared->pending_jobs.load(), 0u);
  }
};

TEST(ImuFromLogRow, PicksALogAndListsItsStretchesForUse) {
  RowBench b;
  std::vector<Reading> readings;
  still(readings, 0.0, 5.0, tilted(0));
  moving(readings, 5.0, 3.0);
  still(readings, 8.0, 7.0, tilted(10));
  const fs::path log = write_log(b.dir, "two.zvd", readings);

  b.frame();
  const view::DrawnItem* button = b.trace.find("From a log...");
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->enabled);
  // The centre is worked out before the click redraws and empties the trace; the button pointer
  // must not be used after this.
  b.click_at(button->rect.GetCenter());
  ASSERT_TRUE(b.dialogs->wait_shown(1));
  const auto shown = b.dialogs->shown().back();
  EXPECT_EQ(shown.op, testkit::gui::FakeDialogs::Op::OpenFile);
  EXPECT_EQ(shown.dialog.title, "Log recorded on the vehicle");
  ASSERT_EQ(shown.dialog.filters.size(), 1u);
  EXPECT_EQ(shown.dialog.filters[0], (haldora::file_picker::FileFilter{"Logger log", {"zvd"}}));
  b.frame();
  // The dialog hasn't been answered yet, so the job is certain to be still running in this frame.
  ASSERT_TRUE(b.trace.find("Working…")) << "busy while the job runs";
  EXPECT_FALSE(b.trace.find("Working…")->enabled);

  b.dialogs->answer(std::vector<fs::path>{log});
  b.settle();
  ASSERT_TRUE(b.session.from_log_result);
  EXPECT_EQ(b.session.from_log_result->stretches.size(), 2u);
  b.frame();
  EXPECT_TRUE(b.trace.has("Pick when it was parked level:"));
  // The longer stretch comes first although it was recorded later. Times are shown in whole
  // seconds.
  EXPECT_TRUE(b.trace.has("0:08-0:14 (6 s)"));
  EXPECT_TRUE(b.trace.has("0:00-0:04 (4 s)"));

  // The second row's "Use", then the first's: the poses hold only the last.
  const auto use_button = [&](std::size_t row) {
    // The count goes up only for items that read "Use", because the text is compared first. Row 0
    // is thus the first such button drawn.
    std::size_t seen = 0;
    for (const auto& item : b.trace.items) {
      if (item.text == "Use" && seen++ == row) return item.rect.GetCenter();
    }
    ADD_FAILURE() << "no Use in row " << row;
    return ImVec2{};
  };
  // Row 1 is the shorter, level stretch, so X is expected near zero; row 0 is the one leaning 10°.
  b.click_at(use_button(1));
  ASSERT_EQ(b.session.poses.size(), 1u);
  EXPECT_NEAR(b.session.poses[0].pose.accel[0], 0.0, 1e-6);
  b.frame();
  b.click_at(use_button(0));
  ASSERT_EQ(b.session.poses.size(), 1u) << "a second Use replaces the pose";
  EXPECT_NEAR(b.session.poses[0].pose.accel[0], std::sin(10 * kDeg), 1e-6);
  EXPECT_TRUE(b.session.from_log_result) << "the list stays";
}

// The refusal comes from the reading thread as what it is made of: the
// pane writes it out in the language of each frame, so a switch after it
// arrived changes it, both ways.
TEST(ImuFromLogRow, TheRefusalFollowsALaterLanguageSwitch) {
  RowBench b;
  // Draws the session's messages into a trace of its own and returns the first text in the error
  // colour, or an empty one if there is none. The session isn't polled in between, so a changed
  // text can come only from the language.
  const auto shown = [&b] {
    view::DrawnTrace drawn;
    view::TraceScope scope(drawn);
    b.ui.frame([&](DrawArea& area) { measure::show_session_messages(b.session, area); });
    for (const auto& item : drawn.items) {
      if (item.colour == kError) return item.text;
    }
    return std::string();
  };
  const std::string english = "This doesn't look like a logger log (.zvd).";
  const std::string chinese = "这看起来不是记录仪日志（ZVD 文件）。";
  // The row's caption stays English in both languages.
  b.ui.allow_english({"From a log..."});
  {
    // Chosen and answered while the program shows Chinese.
    const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
    b.frame();
    const view::DrawnItem* button = b.trace.find("From a log...");
    ASSERT_NE(button, nullptr);
    b.click_at(button->rect.GetCenter());
    ASSERT_TRUE(b.dialogs->wait_shown(1));
    b.dialogs->answer(std::vector<fs::path>{b.dir.write("eight.zvd", std::string("\x08\x00\x00\x00", 4))});
    b.settle();
    EXPECT_EQ(shown(), chinese);
  }
  EXPECT_EQ(shown(), english) << "switched to English after it arrived";
  // Compared after the inner guard has gone, so the stored refusal is held against its English
  // wording.
  EXPECT_EQ(b.session.status, (ImuStatusMessage{kError, english}));
  {
    const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
    EXPECT_EQ(shown(), chinese) << "and back";
  }
}

TEST(ImuFromLogRow, CancelFailureAndNoStretch) {
  RowBench b;
  // A status from before, to show that cancelling neither clears nor replaces it.
  b.session.status = {kInformation, "before"};
  b.frame();
  b.click_at(b.trace.find("From a log...")->rect.GetCenter());
  ASSERT_TRUE(b.dialogs->wait_shown(1));
  b.dialogs->answer(std::nullopt);
  b.settle();
  EXPECT_FALSE(b.session.from_log_result);
  EXPECT_EQ(b.session.status, (ImuStatusMessage{kInformation, "before"})) << "a cancelled dialog changes nothing";

  b.frame();
  b.click_at(b.trace.find("From a log...")->rect.GetCenter());
  // The number counts all dialogs since the start of the test, including the one cancelled above.
  ASSERT_TRUE(b.dialogs->wait_shown(2));
  b.dialogs->answer(std::vector<fs::path>{b.dir.write("eight.zvd", std::string("\x08\x00\x00\x00", 4))});
  b.settle();
  EXPECT_EQ(b.session.status, (ImuStatusMessage{kError, "This doesn't look like a logger log (.zvd)."}));

  std::vector<Reading> moving_only;
  moving(moving_only, 0.0, 6.0);
  b.frame();
  b.click_at(b.trace.find("From a log...")->rect.GetCenter());
  ASSERT_TRUE(b.dialogs->wait_shown(3));
  b.dialogs->answer(std::vector<fs::path>{write_log(b.dir, "moving.zvd", moving_only)});
  b.settle();
  // A log without a still moment replaces the earlier refusal with a result whose list is empty,
  // and the pane draws the sentence below from that.
  ASSERT_TRUE(b.session.from_log_result);
  b.frame();
  EXPECT_TRUE(b.trace.has("That log has no still moment of 3 s or more."));

  // A write in progress keeps the button busy.
  b.session.writing = true;
  // No job is running here, so the flag alone must turn the caption and disable the button.
  b.frame();
  ASSERT_TRUE(b.trace.find("Working…"));
  EXPECT_FALSE(b.trace.find("Working…")->enabled);
}

}  // namespace imu_from_log_test
