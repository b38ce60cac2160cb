#pragma once
// The parts of the traced execution tools that do not touch the tracer or the session:
// where an entry file may be, the receipt of a traced run and the report of a repro.
// A traced-run result that lacks a required key throws selvane::KeyError.
#include <functional>
#include <string>
#include <string_view>

#include "core/value.h"

namespace murvik::tools {

// The resolved absolute entry file for `path` under `root` (a text), or an error map.
core::Value execute_from_target(std::string_view root, const core::Value& path);

// The receipt of execute_from for the tracer's result; `saved` is its recorded file name.
core::Value execute_from_receipt(const core::Value& run, std::string_view saved);

// The report of execute_generated_testcase; `norm_path` is the tracer's path normaliser.
core::Value repro_report(const core::Value& run, const core::Value& enriched,
                         const std::function<std::string(const std::string&)>& norm_path);

}  // namespace murvik::tools
