#pragma once
// The one read-only shell script the Zoz health view runs on a networked
// Zoz every 5 s, and the parser that turns its sectioned output into a
// ProStatusReport. The parser is a pure function of the text and never
// fails: whatever a section lacks, or holds in an unexpected form, leaves
// only the matching field empty.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pro_health/report.hpp"

namespace haldora::pro_health {

// Sent unchanged as one remote command; every line starts by echoing its
// section's marker, so the output holds every marker in order even when a
// command prints nothing or fails.
extern const std::string_view PROBE_SCRIPT;

// Section name -> its lines in output order. Names and lines are slices of
// the output text, which must outlive the index.
using SectionIndex = std::unordered_map<std::string_view, std::vector<std::string_view>>;

// Splits the output at LF (CR before a line break, and trailing CRs, belong
// to the break); "@@name" lines open or reopen a section, lines before the
// first marker are dropped.
SectionIndex index_sections(std::string_view output);

// The first line of the section that is not empty once trimmed, trimmed.
std::optional<std::string_view> section_first_line(const SectionIndex& index, std::string_view name);

// The word after the first word "dev", when there is one.
std::optional<std::string> route_device(std::string_view line);

// The whole standard output of one run (invalid UTF-8 already replaced).
ProStatusReport parse_probe_output(std::string_view output);

}  // namespace haldora::pro_health
