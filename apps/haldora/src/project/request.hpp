#pragma once
// The requests that replace or reload the whole project or act on the whole
// window, and the project window's one pending modal dialog.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <vector>

#include "haldora/common/choice_dialog.hpp"
#include "haldora_model/project_manager.hpp"
#include "panes/context.hpp"
#include "haldora/i18n_text.hpp"
#include "project/job_result.hpp"

namespace haldora::project {

namespace request {
struct NewProject {};
struct OpenProject {};  // asks for the file with the open dialog
struct OpenFile {
  std::string path;
};
struct ProjectFromLog {
  std::string path;  // a recorded log
};
struct LoadFromLogger {
  app::LinkHandle link;
};
struct CheckLogger {
  app::LinkHandle link;
};
struct PrepareCloud {
  std::shared_ptr<RunOnCloudPlan> plan;
};
struct Exit {};
}  // namespace request

using ProjectRequest =
    std::variant<request::NewProject, request::OpenProject, request::OpenFile, request::ProjectFromLog,
                 request::LoadFromLogger, request::CheckLogger, request::PrepareCloud, request::Exit>;

// The request's kind number; -1 stands for no request.
inline std::int32_t request_kind(const std::optional<ProjectRequest>& request) {
  return request ? static_cast<std::int32_t>(request->index()) : -1;
}

// A choice dialog raised by a send: its title, text and coded buttons.
using ChoiceDialogSpec = common::ChoiceDialog;

// What waits for a saved or named project: a check-then-send on the
// connected logger, or a prepared cloud publication.
using PendingSend = std::variant<app::LinkHandle, std::shared_ptr<RunOnCloudPlan>>;

// One bus of the database link question and whether it is ticked.
struct LinkRow {
  std::uint8_t interface = 0;
  bool ticked = false;
};

namespace dialog {
// The unsaved-changes question; the request runs after the answer.
struct SaveChanges {
  ProjectRequest request;
};
// The Save As question: the format (0 project file, 1 configuration XML)
// and the request that runs after the save.
struct SaveAs {
  std::optional<ProjectRequest> follow_up;
  std::uint8_t choice = 0;
};
// A send asked for while the project has no file and no name for the
// logger: save it, or go on under a name (choice 1 save, 0 name).
struct UnsavedProject {
  std::string name;
  PendingSend send;
  std::uint8_t choice = 1;
};
struct DeleteProjects {
  haldora_model::project_manager::FolderChange change;
};
struct ImportFromLogger {
  app::LinkHandle link;
};
// Which buses an imported database is linked to. Kind 0 and 1 a CAN
// database, 2 an LDF, 3 an A2L.
struct LinkDatabase {
  std::string database_name;
  std::string text;  // names what is linked
  std::uint8_t kind = 0;
  std::vector<LinkRow> interfaces;
  std::string same_messages;  // the linked databases sharing messages with it
  bool replace = false;
};
struct Information {
  std::string text;
  // When set, what the box shows, written out in the language shown.
  std::optional<i18n::Text> shown = std::nullopt;
};
struct PasswordStorage {};
struct ErrorMessage {
  i18n::Text text;
};
struct RunOnCloudReview {
  std::shared_ptr<RunOnCloudPlan> plan;
};
struct RunOnCloudConfirm {
  std::shared_ptr<RunOnCloudPlan> plan;
};
// OK of the review when the publication would store the cloud Secret Key
// readable in the bucket: asked before the go-offline question, if any.
struct RunOnCloudSecretConfirm {
  std::shared_ptr<RunOnCloudPlan> plan;
  bool then_offline = false;
};
// The cloud questions of a send, put back when the step they answered
// cannot start.
struct CloudConflict {
  std::shared_ptr<SendPlan> plan;
  ChoiceDialogSpec spec;
};
struct CloudOutcome {
  std::shared_ptr<SendPlan> plan;
  ChoiceDialogSpec spec;
};
struct ImuMappingConflict {
  std::shared_ptr<SendPlan> plan;
  ChoiceDialogSpec spec;
};
// A send over a network link: the configuration crosses unencrypted, so it
// goes only once the user said Yes.
struct NetworkSendWarning {
  std::shared_ptr<SendPlan> plan;
  bool replace_cloud = false;
};
// Saving as XML while some items hold nothing yet: the file would lose
// them, so the user is asked first; before the file is picked (Save As), or
// before the project's own XML file is written again (Save, `current`).
struct XmlDropsItems {
  std::optional<ProjectRequest> follow_up;
  std::string question;
  std::optional<std::filesystem::path> current;
};
}  // namespace dialog

// The window's pending modal dialog, numbered in this order; the dialog
// handler draws it and runs the follow-up of the answer.
using ProjectDialog =
    std::variant<dialog::SaveChanges, dialog::SaveAs, dialog::UnsavedProject, dialog::DeleteProjects,
                 dialog::ImportFromLogger, dialog::LinkDatabase, dialog::Information, dialog::PasswordStorage,
                 dialog::ErrorMessage, dialog::RunOnCloudReview, dialog::RunOnCloudConfirm, dialog::CloudConflict,
                 dialog::CloudOutcome, dialog::ImuMappingConflict, dialog::NetworkSendWarning,
                 dialog::RunOnCloudSecretConfirm, dialog::XmlDropsItems>;

}  // namespace haldora::project
