#pragma once
// The requests that replace or reload the whole project or act on the whole
// window, and the project window's one pending modal dialog.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "panes/context.hpp"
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

namespace dialog {
struct ErrorMessage {
  std::string text;
};
struct Information {
  std::string text;
};
// The unsaved-changes question; the request runs after the answer.
struct SaveChanges {
  ProjectRequest request;
};
// The cloud questions, put back when the step they answered cannot start.
struct CloudConflict {
  std::shared_ptr<SendPlan> plan;
};
struct CloudOutcome {
  std::shared_ptr<SendPlan> plan;
};
}  // namespace dialog

// The window's pending modal dialog; the dialog handler draws it and runs
// the follow-up of the answer.
using ProjectDialog = std::variant<dialog::ErrorMessage, dialog::Information, dialog::SaveChanges,
                                   dialog::CloudConflict, dialog::CloudOutcome>;

}  // namespace haldora::project
