// Which faces the 3D view lets the user click in each step of choosing the
// forward and up faces.

#include <algorithm>
#include <cmath>

#include "haldora_services/imu/maths.hpp"
#include "imu_mapping/view.hpp"

namespace haldora::imu_mapping::view {

// Steps through the face numbers 1 to 6 and skips those whose axis runs along the reference face's
// axis in either direction, where the absolute dot product exceeds 0.5. Reference 0 skips nothing.
// 255 ends the walk, and pickable_faces resumes each time at the last face plus one.
std::uint8_t next_pickable_face(std::uint8_t reference, std::uint8_t from) {
  namespace imu = haldora_services::imu;
  const auto axis = [](std::uint8_t face) { return imu::maths::housing_axis(static_cast<imu::zvc::HousingFace>(face)); };
  for (std::uint8_t face = std::max<std::uint8_t>(from, 1); face <= 6; ++face) {
    if (reference == 0) return face;
    const auto a = axis(face), r = axis(reference);
    if (std::abs(a[0] * r[0] + a[1] * r[1] + a[2] * r[2]) <= 0.5) return face;
  }
  return 255;
}

std::vector<std::uint8_t> pickable_faces(const ImuMappingSession& session) {
  // The axis not being picked is the reference, so choosing up rules out faces along forward, and
  // the reverse.
  const auto reference =
      static_cast<std::uint8_t>(session.pick_up_face ? session.mounting.forward_axis : session.mounting.up_axis);
  std::vector<std::uint8_t> faces;
  for (std::uint8_t face = next_pickable_face(reference, 1); face != 255;
       face = next_pickable_face(reference, static_cast<std::uint8_t>(face + 1)))
    faces.push_back(face);
  return faces;
}

}  // namespace haldora::imu_mapping::view
