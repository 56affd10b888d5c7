#pragma once
// A stored form opened for one drawing: the form's description in the
// once-parsed tree, with the overrides a pane adds for this drawing only
// (visibility, rectangles and property texts of single controls).

#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "haldora/editors/designer/resource.hpp"

namespace haldora::editors::designer {

// One form of the tree (an object with "class", "controls", "order", "p"
// and "size") and one member of its "controls".
using FormDescription = nlohmann::json;
using ControlDescription = nlohmann::json;

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

struct TextPairHash {
  using is_transparent = void;
  std::size_t operator()(const std::pair<std::string_view, std::string_view>& key) const noexcept {
    const std::size_t a = std::hash<std::string_view>{}(key.first);
    return a ^ (std::hash<std::string_view>{}(key.second) + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
  }
  std::size_t operator()(const std::pair<std::string, std::string>& key) const noexcept {
    return (*this)(std::pair<std::string_view, std::string_view>(key.first, key.second));
  }
};

struct TextPairEqual {
  using is_transparent = void;
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const noexcept {
    return std::string_view(a.first) == std::string_view(b.first) &&
           std::string_view(a.second) == std::string_view(b.second);
  }
};

// The controls of one stored form by name, built once for the stored
// descriptions (which never change), so that a lookup is one hash instead of
// a walk through the form's ordered members.
using ControlIndex = std::unordered_map<std::string_view, const ControlDescription*, TextHash, std::equal_to<>>;

struct FormView {
  std::string_view name;
  // The form's description, or the null value when the tree has no form of
  // that name.
  const FormDescription* description = nullptr;
  std::unordered_map<std::string, bool, TextHash, std::equal_to<>> visible_overrides;
  std::unordered_map<std::string, ImRect, TextHash, std::equal_to<>> rect_overrides;
  std::unordered_map<std::pair<std::string, std::string>, std::string_view, TextPairHash, TextPairEqual>
      text_overrides;
  // Set for the forms of the stored descriptions; a view over a caller's
  // tree looks its controls up in the tree itself.
  const ControlIndex* controls_index = nullptr;
  ImRect area;
  std::array<float, 2> stored_size{0.0f, 0.0f};

  const FormDescription& form() const;
  // The control's description, or the null value.
  const ControlDescription& control(std::string_view control_name) const;
};

// The form `name` of the stored descriptions, drawn into `area`. A name the
// descriptions lack gives a view whose description is the null value.
// Callers take the stored size from haldora::common::stored_form_size:
//   const auto [w, h] = common::stored_form_size(name);
//   auto view = form(name, area, {w, h});
FormView form(std::string_view name, const ImRect& area, std::array<float, 2> stored_size);

// The same over a tree of the caller's (tests of single readers).
FormView form_in(const nlohmann::json& tree, std::string_view name, const ImRect& area,
                 std::array<float, 2> stored_size);

// The property's expression text: the view's override, else the stored
// string; empty when anything on the way is missing or not a string.
std::string_view control_prop(const FormView& view, std::string_view control_name, std::string_view property);

// Records an override of one property text (the text is borrowed and must
// outlive the view) and hands the view back.
FormView with_property_text(FormView view, std::string_view control_name, std::string_view property,
                            std::string_view text);

// The null value that missing lookups return.
const nlohmann::json& null_value();

// `object`[key] when `object` is an object holding it, else the null value.
const nlohmann::json& member(const nlohmann::json& object, std::string_view key);

}  // namespace haldora::editors::designer
