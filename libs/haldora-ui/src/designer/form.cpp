#include "haldora/editors/designer/form.hpp"

#include <unordered_map>

namespace haldora::editors::designer {

const nlohmann::json& null_value() {
  static const nlohmann::json null;
  return null;
}

const nlohmann::json& member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return null_value();
  const auto it = object.find(key);
  return it == object.end() ? null_value() : *it;
}

const FormDescription& FormView::form() const { return description ? *description : null_value(); }

const ControlDescription& FormView::control(std::string_view control_name) const {
  if (controls_index != nullptr) {
    const auto it = controls_index->find(control_name);
    return it == controls_index->end() ? null_value() : *it->second;
  }
  return member(member(form(), "controls"), control_name);
}

namespace {

// Every stored form's control index, keyed by the form's description. The
// names are views of the tree's own keys, which live as long as the tree.
const std::unordered_map<const FormDescription*, ControlIndex>& stored_indexes() {
  static const auto indexes = [] {
    std::unordered_map<const FormDescription*, ControlIndex> built;
    const nlohmann::json& tree = designer_tree();
    if (!tree.is_object()) return built;
    for (auto form_it = tree.begin(); form_it != tree.end(); ++form_it) {
      const FormDescription& description = *form_it;
      ControlIndex index;
      const nlohmann::json& controls = member(description, "controls");
      if (controls.is_object()) {
        for (auto it = controls.begin(); it != controls.end(); ++it) index.emplace(it.key(), &*it);
      }
      built.emplace(&description, std::move(index));
    }
    return built;
  }();
  return indexes;
}

}  // namespace

FormView form_in(const nlohmann::json& tree, std::string_view name, const ImRect& area,
                 std::array<float, 2> stored_size) {
  FormView view;
  view.name = name;
  view.description = &member(tree, name);
  view.area = area;
  view.stored_size = stored_size;
  return view;
}

FormView form(std::string_view name, const ImRect& area, std::array<float, 2> stored_size) {
  FormView view = form_in(designer_tree(), name, area, stored_size);
  const auto& indexes = stored_indexes();
  if (const auto it = indexes.find(view.description); it != indexes.end()) view.controls_index = &it->second;
  return view;
}

std::string_view control_prop(const FormView& view, std::string_view control_name, std::string_view property) {
  if (!view.text_overrides.empty()) {
    const auto it = view.text_overrides.find(std::pair<std::string_view, std::string_view>(control_name, property));
    if (it != view.text_overrides.end()) return it->second;
  }
  const auto& value = member(member(view.control(control_name), "p"), property);
  if (!value.is_string()) return {};
  return value.get_ref<const std::string&>();
}

FormView with_property_text(FormView view, std::string_view control_name, std::string_view property,
                            std::string_view text) {
  view.text_overrides.insert_or_assign({std::string(control_name), std::string(property)}, text);
  return view;
}

}  // namespace haldora::editors::designer
