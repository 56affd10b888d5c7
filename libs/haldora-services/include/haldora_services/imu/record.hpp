#pragma once
// The one crossing between the IMU block's mounting record and the project's
// copy of it. The IMU mapping works on the block's record; the project keeps
// its own byte fields. Call sites convert through these two functions and
// never copy the fields one by one.

#include <ostream>
#include <string>

#include "haldora_model/buses.hpp"
#include "haldora_services/imu/zvc.hpp"

namespace haldora_services::imu {

// Face codes cross as they are (a code above 6 stays that code, so the
// mapping's check still sees it); the flags become 0 or 1.
haldora_model::buses::ImuConfiguration to_project_record(const zvc::ImuConfiguration& record);
// The flags read as set when their byte is not 0.
zvc::ImuConfiguration from_project_record(const haldora_model::buses::ImuConfiguration& record);

}  // namespace haldora_services::imu

namespace haldora_services::imu::zvc {
// "ImuConfiguration { physical_number: 1, forward_axis: Front, ... }": the
// twelve fields by name in the order of the record's definition; a face code
// that is no face shows as its number.
std::string debug_text(const ImuConfiguration& record);
inline std::ostream& operator<<(std::ostream& out, const ImuConfiguration& record) { return out << debug_text(record); }
}  // namespace haldora_services::imu::zvc
