// The Databases pane in the pane registry; its Import DBC dialog is polled
// every frame, shown or not.

#include "app/app.hpp"
#include "library/kept.hpp"
#include "library/pane.hpp"
#include "panes/families.hpp"

namespace haldora::library {

using namespace app::registration;

namespace {

void databases_body(PaneViewer& viewer, const PaneKind& pane) {
  app::App* owner = viewer.context.app;
  if (owner == nullptr) return app::title_only(viewer, pane);
  if (!owner->context) return;
  if (!owner->library.hooks.show_tree) owner->library.hooks = default_hooks(owner->context);
  library_pane(owner->context, owner->library.state, owner->library.hooks, LibraryPaneInput{});
}

void poll(app::App& owner) {
  // Dropped database files start their imports whether the pane is shown
  // or not.
  start_dropped_imports(owner.library.state, owner.dropped.library_imports);
  if (owner.context) poll_imports(owner.library.state, *owner.context);
}

// The databases of the last session are read again from their files.
void start(app::App& owner, const app::AppPaths&) {
  const nlohmann::json& settings = owner.settings.document;
  if (!settings.is_object()) return;
  const auto stored = settings.find(kLibraryFilesKey);
  if (stored == settings.end()) return;
  owner.library.kept = stored_files(*stored);
  restore_files(owner.library.state, owner.library.kept);
}

// A database imported, replaced or deleted changes the list the settings
// keep at once, so that no later crash loses it.
void keep_files(app::App& owner) {
  std::vector<std::filesystem::path> files =
      owner.context ? kept_files(owner.library.state, library_aside(*owner.context, owner.library.state).missing)
                    : kept_files(owner.library.state);
  if (files == owner.library.kept) return;
  if (!owner.settings.document.is_object()) owner.settings.document = nlohmann::json::object();
  owner.settings.document[std::string(kLibraryFilesKey)] = files_json(files);
  owner.library.kept = std::move(files);
  app::save_settings_of(owner);
}

}  // namespace

FamilyHooks family_hooks() { return {.start = start, .frame_step = keep_files, .exit = keep_files}; }

std::vector<PaneDescription> pane_descriptions() {
  PaneDescription databases;
  databases.tag = PaneTag::Databases;
  databases.id = "Databases";
  databases.title = "Databases (DBC, LDF, A2L)";
  databases.menu_caption = "Databases (DBC, LDF, A2L)";
  databases.menu_order = 9;
  databases.floating_size_follows_area = true;
  databases.body = databases_body;
  databases.poll = poll;
  return {databases};
}

}  // namespace haldora::library
