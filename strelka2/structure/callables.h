#pragma once
// The callable facts of a definition node: parameter names, default values, the
// parameter list as written, the declared return type and C-family static storage.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/syntax.h"

namespace strelka2 {

using ParamDefaults = std::vector<std::pair<std::string, std::string>>;  // in parameter order

core::Node _find_params_node(const core::Node& node);
std::optional<std::vector<std::string>> extract_parameter_names(const core::Node& node);
std::optional<ParamDefaults> extract_parameter_defaults(const core::Node& node,
                                                        std::string_view language);
std::optional<std::string> extract_signature(const core::Node& node);
bool _has_static_storage(const core::Node& node);
std::optional<std::string> extract_return_type(const core::Node& node);

// The same three read off a parameter list already found (an empty node: no value), so
// that a caller wanting all three finds the list once.
std::optional<std::vector<std::string>> parameter_names_of(const core::Node& params);
std::optional<ParamDefaults> parameter_defaults_of(const core::Node& params,
                                                   std::string_view language);
std::optional<std::string> signature_of(const core::Node& params);

// Whether a signature says more than the names: non-empty and, without its spaces,
// different from "(" + names joined by "," + ")" (no names counting as none).
bool signature_worth_storing(std::string_view signature,
                             const std::optional<std::vector<std::string>>& names);

}  // namespace strelka2
