/*
 * Checks the plain rules of the mapping model with no session, pane or logger behind them.
 * Hand-built records go through check_mapping and validate_profile, which must give the same
 * answer, while the face, label and axes helpers are driven by integer codes and short texts.
 * Faces are built from raw integers so that codes which name no face can be tested as well. The
 * tests share no record, so their order does not matter.
 */
#include "imu_mapping/model.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "haldora/i18n.hpp"

namespace imu_mapping_model_test {

namespace im = haldora::imu_mapping;
using im::MountingFace;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Casts without a range check, so a row can hold codes such as 7 or 200. The other fields keep
// their defaults, and these pass the check: faces(1, 3) alone is accepted.
im::ImuConfiguration faces(std::uint8_t forward, std::uint8_t up) {
  im::ImuConfiguration r;
  r.forward_axis = static_cast<MountingFace>(forward);
  r.up_axis = static_cast<MountingFace>(up);
  return r;
}

TEST(ImuMappingCheck, FacesFrameAndValuesInThatOrder) {
  struct Case {
    const char* name;
    im::ImuConfiguration record;
    // Empty when the record is accepted; otherwise the single message expected, even where a row
    // breaks two rules.
    std::optional<std::string_view> message;
  };
  // Works on a copy, so a row states only how it differs from its base record.
  auto with = [](im::ImuConfiguration r, auto change) {
    change(r);
    return r;
  };
  // The value limits are inclusive: 10000.0f passes, while 10000.001f becomes 10000.0009765625,
  // the very next float, and is refused.
  const std::vector<Case> cases = {
      {"front/top", faces(1, 3), std::nullopt},
      {"front/back", faces(1, 2), im::kFacesMessage},
      {"front/front", faces(1, 1), im::kFacesMessage},
      {"left/right", faces(5, 6), im::kFacesMessage},
      {"right/bottom", faces(6, 4), std::nullopt},
      {"no mapping", faces(0, 0), std::nullopt},
      {"up unset", faces(1, 0), im::kFacesMessage},
      {"forward unset", faces(0, 3), im::kFacesMessage},
      // A code that is no face has no axis; it is never a right angle.
      {"code 7", faces(7, 3), im::kFacesMessage},
      {"code 200 both", faces(200, 201), im::kFacesMessage},
      {"frame FRD", with(faces(1, 3), [](auto& r) { r.coordination_frame = 1; }), std::nullopt},
      {"frame 2 before a NaN",
       with(faces(1, 3),
            [](auto& r) {
              // Frame and offset are both bad here; the frame message shows that the frame is
              // checked before the values.
              r.coordination_frame = 2;
              r.roll_manual_offset = kNaN;
            }),
       im::kFrameMessage},
      {"frame 255 without faces", with(faces(0, 0), [](auto& r) { r.coordination_frame = 255; }), im::kFrameMessage},
      {"faces before frame", with(faces(1, 1), [](auto& r) { r.coordination_frame = 2; }), im::kFacesMessage},
      {"bias 10000", with(faces(1, 3), [](auto& r) { r.gyro_z_bias = 10000.0f; }), std::nullopt},
      {"offset -10000", with(faces(1, 3), [](auto& r) { r.roll_manual_offset = -10000.0f; }), std::nullopt},
      {"bias 10000.001 switched off",
       with(faces(1, 3), [](auto& r) { r.gyro_x_bias = 10000.001f; }), im::kValuesMessage},
      {"yaw -10000.001", with(faces(1, 3), [](auto& r) { r.yaw_manual_offset = -10000.001f; }), im::kValuesMessage},
      {"bias infinite switched off", with(faces(1, 3), [](auto& r) { r.gyro_y_bias = kInf; }), im::kValuesMessage},
      {"pitch -infinite switched on",
       with(faces(1, 3),
            [](auto& r) {
              // The neighbouring rows leave the switch off and are refused too, so a bad number
              // counts whether or not it is in use.
              r.use_manual_offset = true;
              r.pitch_manual_offset = -kInf;
            }),
       im::kValuesMessage},
      {"bias NaN switched off", with(faces(1, 3), [](auto& r) { r.gyro_z_bias = kNaN; }), im::kValuesMessage},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(im::check_mapping(c.record), c.message) << c.name;
    EXPECT_EQ(im::validate_profile(c.record), c.message) << c.name;
  }
}

TEST(ImuMappingCheck, RightAnglesOverEveryPairOfFaces) {
  // Opposite faces share an axis: 1/2, 3/4, 5/6.
  for (std::uint8_t a = 1; a <= 6; ++a) {
    for (std::uint8_t b = 1; b <= 6; ++b) {
      // Integer division numbers the axes: 1 and 2 give 1, 3 and 4 give 2, 5 and 6 give 3. A face
      // paired with itself also shares its axis, which leaves 24 of the 36 pairs at right angles.
      const bool same_axis = (a + 1) / 2 == (b + 1) / 2;
      EXPECT_EQ(im::at_right_angles(static_cast<MountingFace>(a), static_cast<MountingFace>(b)), !same_axis)
          << int(a) << "/" << int(b);
    }
  }
}

TEST(ImuMappingNames, FaceLabelsAndWords) {
  const haldora::i18n::LanguageGuard english(haldora::i18n::UiLanguage::English);
  const std::vector<std::pair<std::uint8_t, std::string>> cases = {
      {0, "Not set (DEFAULT)"}, {1, "Connector end (FRONT)"}, {2, "Far end (BACK)"}, {3, "Top (label) (TOP)"},
      {4, "Bottom (BOTTOM)"},   {5, "Left side (LEFT)"},      {6, "Right side (RIGHT)"},
  };
  for (const auto& [code, label] : cases) EXPECT_EQ(im::face_label(static_cast<MountingFace>(code)), label);
  // A code that names no face yields an empty word, not a failure.
  EXPECT_EQ(im::face_word(static_cast<MountingFace>(7)), "");
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(im::face_label(MountingFace::Front), "接口端 (FRONT)");
}

TEST(ImuMappingNames, AxesLetters) {
  struct Case {
    std::string_view text;
    std::optional<std::string> letters;
  };
  // Only the first two letters count, so "DBanything" reads as DB. "UDx" fails because U and D are
  // opposite faces, not because of its third letter.
  const Case cases[] = {{"FL", "FL"}, {"FR", "FR"}, {"RF", "RF"}, {"UDx", std::nullopt}, {"FB", std::nullopt},
                        {"FF", std::nullopt}, {"F", std::nullopt}, {"fl", std::nullopt}, {"DBanything", "DB"}};
  for (const Case& c : cases) {
    const auto axes = im::parse_axes(c.text);
    EXPECT_EQ(axes ? std::optional(im::axes_letters(*axes)) : std::nullopt, c.letters) << c.text;
  }
}

}  // namespace imu_mapping_model_test
