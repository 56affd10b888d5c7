#pragma once
// Files dropped on the window, sorted by their ending into the queues the
// importers and viewers take them from. Dropping only queues a path: nothing
// here opens, reads or runs a dropped file.

#include <imgui.h>

#include <filesystem>
#include <span>
#include <vector>

namespace haldora::app {

struct DroppedFiles {
  std::vector<std::filesystem::path> library_imports;        // .dbc, .arxml, .ldf
  std::vector<std::filesystem::path> project_opens;          // .zpf
  std::vector<std::filesystem::path> log_views;              // .zvd, .zve
  std::vector<std::filesystem::path> configuration_imports;  // .xml
  // Paths of any other kind, kept for the notice that names them.
  std::vector<std::filesystem::path> ignored;
};

// One drop on the window: its paths and the pointer's position (window
// points, as the toolkit's input has it) when they were let go.
struct FileDrop {
  std::vector<std::filesystem::path> paths;
  ImVec2 pointer{0.0f, 0.0f};
};

// Appends each path to the queue of its ending, compared without regard to
// case; a path of another ending (or none) goes to `ignored`.
void route_dropped_files(DroppedFiles& queues, std::span<const std::filesystem::path> paths);

}  // namespace haldora::app
