/*
 * Sorts structure items into three coarse categories by kind name, and splits paths and builds
 * directory ids from their components. graph_role_of checks the item's shape and leaves the
 * decision to UI_category_of.
 */
#include "selvane/classify.h"

#include "selvane/errors.h"

namespace selvane {

std::string_view UI_category_of(std::string_view type_name) {
  for (std::string_view kind : FUNCTION_KINDS) {
    if (type_name == kind) return "function";
  }
  if (type_name == "CssRule") return "style";
  return "class";
}

std::string_view UI_category_of(const core::Value& type_name) {
  return type_name.is_str() ? UI_category_of(std::string_view(type_name.as_str())) : "class";
}

std::string_view graph_role_of(const core::Value& item) {
  if (!item.is_dict()) throw TypeError("a structure item must be a map");
  const core::Value* type = item.get("type");
  if (type == nullptr) throw KeyError("type");
  return UI_category_of(*type);
}

std::string dir_node_id(const std::vector<std::string_view>& dir_parts) {
  std::string out = "dir::";
  for (size_t i = 0; i < dir_parts.size(); ++i) {
    if (i) out += '/';
    out += dir_parts[i];
  }
  return out;
}

// The parts are views into path, which must outlive them. A run of separators counts as one:
// "/a//b/" gives "", "a", "b" and "".
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '/' || path[i] == '\\') {
      parts.push_back(path.substr(start, i - start));
      while (i < path.size() && (path[i] == '/' || path[i] == '\\')) ++i;
      start = i;
    } else {
      ++i;
    }
  }
  // Runs even when nothing is left, so an empty path gives one empty part.
  parts.push_back(path.substr(start));
  return parts;
}

}  // namespace selvane
