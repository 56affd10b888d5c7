/*
 * Turns the per-bus database assignments into an export selection. Each assigned path is matched
 * against the loaded databases, and the contents of every match are gathered under that bus. CAN
 * assignments fill the messages and LIN assignments the frames.
 */
#include "haldora/common/export_items.hpp"

#include "haldora/common/path_text.hpp"

namespace haldora::common {
namespace {

namespace ex = fenwyr_files::export_;

// The loaded databases of `kind` whose path is `path`, with a non-null
// database of type T.
template <class T>
std::vector<const T*> databases_at(const std::vector<LoadedDatabase>& databases, std::uint8_t kind,
                                   const std::string& path) {
  // The pointers are borrowed: `databases` has to stay alive and unchanged while they are used, as
  // no ownership is shared.
  std::vector<const T*> out;
  for (const LoadedDatabase& loaded : databases) {
    if (loaded.kind != kind || !same_path_text(loaded.path, path)) continue;
    // Two checks: the variant may hold another type, and the shared pointer inside may be empty.
    const auto* shared = std::get_if<std::shared_ptr<const T>>(&loaded.database);
    if (shared && *shared) out.push_back(shared->get());
  }
  return out;
}

}  // namespace

ex::ExportSelection prepare_export_items(const std::vector<LoadedDatabase>& databases, const BusAssignment& can,
                                         const BusAssignment& lin) {
  ex::ExportSelection selection;
  for (const auto& [bus, path] : can) {
    if (!path) continue;
    for (const dbc::model::DbcDatabase* database : databases_at<dbc::model::DbcDatabase>(databases, 0, *path)) {
      for (const dbc::model::DbcMessage& message : database->Messages) {
        ex::MessageEntry& entry = ex::message_entry(selection.messages, bus, message);
        for (const dbc::model::DbcSignal& signal : message.Items) ex::add_message_channels(entry, signal);
      }
    }
  }
  for (const auto& [bus, path] : lin) {
    if (!path) continue;
    for (const dbc::model::LdfFile* database : databases_at<dbc::model::LdfFile>(databases, 1, *path)) {
      for (const dbc::model::LdfMessage& frame : database->Messages) {
        ex::FrameEntry& entry = ex::frame_entry(selection.frames, bus, frame);
        // Appends, so signals already selected in this entry stay.
        entry.selected.insert(entry.selected.end(), frame.Items.begin(), frame.Items.end());
      }
    }
  }
  return selection;
}

}  // namespace haldora::common
