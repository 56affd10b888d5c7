/*
 * Compares database paths component by component, without touching the file system, and builds the
 * comparison of database lists on that. Two walkers advance in step over the paths, so no
 * normalised copies are made.
 */
#include "scope/bus_common.hpp"

#include <algorithm>

namespace haldora::common {

namespace {

constexpr bool is_separator(char c) { return c == '/' || c == '\\'; }

// Walks the components of a path: a leading separator is the root
// component "/", then the texts between separators, empty ones skipped.
class Components {
 public:
  // Only a view is kept, so the path's text must outlive the walker.
  explicit Components(std::string_view path) : rest_(path) {
    if (!rest_.empty() && is_separator(rest_.front())) {
      root_ = true;
      rest_.remove_prefix(1);
    }
  }
  bool rooted() const { return root_; }
  // The next component, or an empty view at the end.
  std::string_view next() {
    while (!rest_.empty() && is_separator(rest_.front())) rest_.remove_prefix(1);
    std::size_t n = 0;
    while (n < rest_.size() && !is_separator(rest_[n])) ++n;
    // Separators were skipped above, so this part is empty only when the path is used up; callers
    // rely on that as the end mark.
    const std::string_view part = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return part;
  }

 private:
  std::string_view rest_;
  bool root_ = false;
};

}  // namespace

bool database_paths_equal(std::string_view a, std::string_view b) {
  Components x(a), y(b);
  if (x.rooted() != y.rooted()) return false;
  for (;;) {
    const std::string_view p = x.next();
    const std::string_view q = y.next();
    if (p != q) return false;
    // Both paths end together here. "/db//a.dbc/" and "\db\a.dbc" each give a root, "db" and
    // "a.dbc"; "a/b" against "a" has already failed on "b" against the empty view.
    if (p.empty()) return true;
  }
}

// Entries beyond the shorter list are not looked at, and markers are not compared.
bool path_lists_equal(std::span<const logs::AssignedDatabase> a, std::span<const logs::AssignedDatabase> b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!database_paths_equal(a[i].path, b[i].path)) return false;
    const auto& x = a[i].messages;
    const auto& y = b[i].messages;
    if (x.size() != y.size()) return false;
    for (std::size_t m = 0; m < x.size(); ++m) {
      if (x[m].identifier != y[m].identifier || x[m].signal_names != y[m].signal_names) return false;
    }
  }
  return true;
}

dbc::model::LdfSignal clone_channel_spec(const dbc::model::LdfSignal& spec) { return spec; }

dbc::model::SignalConversion clone_channel_conversion(const dbc::model::SignalConversion& conversion) {
  return conversion;
}

}  // namespace haldora::common
