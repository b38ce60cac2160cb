#pragma once
// Coarse categories and graph roles of structure items, directory ids and path splitting.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace selvane {

inline constexpr std::array<std::string_view, 2> FUNCTION_KINDS = {"Function", "Method"};
inline constexpr std::string_view PATH_SPLIT_PATTERN = R"([\\/]+)";

// "function", "style" or "class" for a kind name; any value that is not one of the
// callable kinds or "CssRule" (not a text at all included) gives "class".
std::string_view UI_category_of(std::string_view type_name);
std::string_view UI_category_of(const core::Value& type_name);
// The same decision on item["type"]; throws KeyError("type") when the item lacks it and
// TypeError when it is not a map.
std::string_view graph_role_of(const core::Value& item);
// A file's own scope is a container whatever it holds.
inline std::string_view module_graph_role(const core::Value&) { return "class"; }
// "dir::" and the components joined by "/", as they are.
std::string dir_node_id(const std::vector<std::string_view>& dir_parts);
// PATH_SPLIT_PATTERN's split: empty leading and trailing components are kept.
std::vector<std::string_view> split_path(std::string_view path);

}  // namespace selvane
