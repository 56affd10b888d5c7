#include "haldora/editors/designer/form.hpp"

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
  return member(member(form(), "controls"), control_name);
}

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
  return form_in(designer_tree(), name, area, stored_size);
}

std::string_view control_prop(const FormView& view, std::string_view control_name, std::string_view property) {
  if (!view.text_overrides.empty()) {
    const auto it = view.text_overrides.find({std::string(control_name), std::string(property)});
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
