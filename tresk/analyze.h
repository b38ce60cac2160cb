#pragma once
// One file's web IR, and the web anchor artifact of a project.
#include <string>
#include <string_view>

#include "core/value.h"

namespace tresk {

inline constexpr std::string_view SCHEMA = "tresk/1";

// The web IR {path, source, elements, rules, js_refs} of one file, or no value when it
// holds no web content. `path` gives the suffix that routes the file and is stored as is.
core::Value analyze_file(std::string_view path, std::string source_text);

// The artifact {schema, root, files, anchors} for a `files` map: runs the cascade over
// it (adding `effective` to its elements) and builds the anchors.
core::Value make_artifact(std::string_view root, const core::Value& files);

// Walks `root` and analyses every candidate file.
core::Value analyze_directory(std::string_view root);

}  // namespace tresk
