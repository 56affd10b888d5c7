#include "kolven_link/model.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kolven_link::model {
namespace {

TEST(ModelFromSerial, Codes) {
  struct Case {
    std::string serial;
    std::optional<std::uint8_t> code;
  };
  const Case cases[] = {
      {"ZOV03_A1_B005_SN0001234", 3},
      {"ZOV2_X", 2},
      {"ZOV255_", 255},
      {"ZOV256_", std::nullopt},
      {"ZOV99999999999999999999_", std::nullopt},
      {"  ZOV03_x \t", 3},
      // Unicode white space around the text is trimmed too.
      {"\xe3\x80\x80ZOV05_x\xc2\xa0", 5},
      {"ZOV_", std::nullopt},
      {"ZOV03", std::nullopt},
      {"ZOV03-A", std::nullopt},
      {"zov03_", std::nullopt},
      {"ZO", std::nullopt},
      {"", std::nullopt},
      {" XZOV03_", std::nullopt},
      // Only ASCII digits count: fullwidth three.
      {"ZOV\xef\xbc\x93_", std::nullopt},
      {"ZOV0\xef\xbc\x93_", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(model_from_serial(c.serial), c.code) << c.serial;
}

TEST(LoggerModel, Decision) {
  using enum LoggerModel;
  struct Case {
    std::string serial;
    bool network;
    std::optional<std::uint64_t> board;
    LoggerModel model;
  };
  const Case cases[] = {
      {"ZOV03_A", true, 3, Zoz},
      {"", true, std::nullopt, Zoz},
      {"ZOV03_A", false, 18, Zoz},
      {"ZOV03_A", false, 0, Zod},
      {"ZOV03_A", false, 25, Zod},
      {"ZOV03_A", false, 20, Zod},
      {"ZOV03_A", false, 1, Two},
      {"ZOV05_A", false, 3, Zod},
      {"ZOV03_A", false, 19, Two},
      {"ZOV04_A", false, std::nullopt, Unknown},
      {"ZOV05_A", false, std::nullopt, Two},
      {"ZOV00_A", false, std::nullopt, Two},
      {"ZOV03_A", false, std::nullopt, Zod},
      {"ZOV_", false, std::nullopt, Unknown},
      {"ZOV03", false, std::nullopt, Unknown},
      {"zov03_", false, std::nullopt, Unknown},
      {"", false, std::nullopt, Unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logger_model(c.serial, c.network, c.board), c.model)
        << c.serial << " network " << c.network << " board " << c.board.value_or(999);
  }
}

TEST(LoggerModel, BoardTable) {
  using enum LoggerModel;
  const LoggerModel expected[] = {Two, Two, Zod, Zod, Two, Two, Two, Two, Zod, Two,
                                  Zod, Two, Zod, Zod, Zod, Zod, Two, Zoz, Two};
  for (std::uint64_t id = 1; id <= 19; ++id) {
    // A serial of code 4 alone would give Unknown: the board decides.
    EXPECT_EQ(logger_model("ZOV04_A", false, id), expected[id - 1]) << id;
  }
  EXPECT_EQ(logger_model("ZOV04_A", false, std::uint64_t{1} << 40), Unknown);
}

TEST(LoggerModel, Texts) {
  EXPECT_EQ(model_text(LoggerModel::Zod), "KOLVEN ZOD");
  EXPECT_EQ(model_text(LoggerModel::Two), "KOLVEN 2 / IMU");
  EXPECT_EQ(model_text(LoggerModel::Zoz), "KOLVEN Zoz");
  EXPECT_EQ(model_text(LoggerModel::Unknown), "KOLVEN (model unknown)");
  EXPECT_EQ(static_cast<int>(LoggerModel::Unknown), 3);
}

}  // namespace
}  // namespace kolven_link::model
