// Printers that keep the project's secrets out of test output and logs.

#include <ostream>

#include "haldora_model/project.hpp"

namespace haldora_model::project {

// The key is reduced to whether it is empty, so a failed comparison can show that one is set
// without revealing it.
void PrintTo(const ProjectGeneral& g, std::ostream* out) {
  *out << "ProjectGeneral{encryption_key=" << (g.encryption_key.empty() ? "<empty>" : "<set>") << " ftp=";
  if (g.ftp) {
    accounts::PrintTo(*g.ftp, out);
  } else {
    *out << "<absent>";
  }
  *out << " mobile=";
  if (g.mobile) {
    accounts::PrintTo(*g.mobile, out);
  } else {
    *out << "<absent>";
  }
  *out << " cloud=";
  accounts::PrintTo(g.cloud, out);
  *out << " wifi=";
  // The cast makes sleep_mode print as a number; a character-sized integer would otherwise come
  // out as a character.
  accounts::PrintTo(g.wifi, out);
  *out << " sleep_mode=" << int(g.sleep_mode) << " can_sleep_minutes=" << g.can_sleep_minutes
       << " wake_after_sleep_minutes=" << g.wake_after_sleep_minutes << "}";
}

// Sizes stand in for the text and the items, whose content stays out of the output.
void PrintTo(const PreservedConfiguration& p, std::ostream* out) {
  *out << "PreservedConfiguration{" << p.text.size() << " bytes, " << p.unshown_items.size() << " unshown item(s)}";
}

}  // namespace haldora_model::project
