#pragma once
// The map compiler's caps, patterns and kind vocabulary shared by the collectors and the
// per-file analysis. Names the module spells with a leading "_" drop it here (such names
// are reserved in C++): _UID_TAG_RE is UID_TAG_RE_PATTERN, _RUBY_ACCESSOR_CALLS is
// RUBY_ACCESSOR_CALLS. Patterns are texts in the host's `re` dialect (core/regex.h).
#include <array>
#include <cstddef>
#include <string_view>

#include "core/text.h"
#include "core/uid_tags.h"

namespace strelka2 {

// Structure-item kinds that count as callables; every other kind is a container.
inline constexpr std::array<std::string_view, 2> FUNCTION_KINDS = {"Function", "Method"};
inline constexpr bool is_function_kind(std::string_view kind) {
  return kind == "Function" || kind == "Method";
}

// The languages whose overloads of one name are told apart by their argument count: their
// call records carry the count (`_argc`).
inline constexpr bool overloads_by_arity(std::string_view language) {
  return language == "java" || language == "csharp" || language == "cpp";
}

// Caps, in code points of decoded text unless the name says otherwise.
inline constexpr size_t MAX_ANALYZED_LINE = core::text::DATA_BLOB_LINE;  // a longer line: not analysed
inline constexpr size_t BODY_MAX_PER_SCOPE = 40;    // flow lines kept per scope
inline constexpr size_t DOC_MAX_CHARS = 300;
inline constexpr size_t DECORATOR_MAX_CHARS = 120;
inline constexpr size_t ARG_MAX_CHARS = 60;    // one argument or default text, "…" included
inline constexpr size_t ARGS_MAX_CHARS = 120;  // a call's joined argument text, "…" included
inline constexpr size_t FIELD_MAX_CHARS = 120;
inline constexpr size_t FIELDS_MAX_COUNT = 60;

// Languages whose callables carry an overload discriminator in their UID tag.
inline constexpr std::array<std::string_view, 3> UID_OVERLOAD_LANGS = {"cpp", "java", "csharp"};
inline constexpr bool is_uid_overload_lang(std::string_view language) {
  return language == "cpp" || language == "java" || language == "csharp";
}
inline constexpr std::string_view UID_TAG_RE_PATTERN = core::UID_TAG_PATTERN;

// Embedded-CSS detection (compiled with DOTALL for the first two, no flags for the third).
inline constexpr std::string_view STYLE_BLOCK_RE_PATTERN = R"(<style[^>]*>(.*?)</style>)";
inline constexpr std::string_view CSS_SHAPE_RE_PATTERN = R"([.#:\[]?[\w-][^{};]*\{[^{}]*:[^{}]*;)";
inline constexpr std::string_view JS_MARKERS_RE_PATTERN =
    R"(=>|\$\{|===|!==|&&|\bdocument\.|\bconsole\.|getElementById|querySelector|addEventListener|\.classList|\bfunction\s*\(|\bconst\s+[\w$]+\s*=)";

// Ruby's accessor calls and the methods each defines: a reader, a writer, or both.
struct RubyAccessor {
  std::string_view call;
  bool reader;
  bool writer;
};
inline constexpr std::array<RubyAccessor, 3> RUBY_ACCESSOR_CALLS = {{
    {"attr_accessor", true, true},
    {"attr_reader", true, false},
    {"attr_writer", false, true},
}};
inline constexpr const RubyAccessor* ruby_accessor(std::string_view call) {
  for (const auto& a : RUBY_ACCESSOR_CALLS)
    if (a.call == call) return &a;
  return nullptr;
}

}  // namespace strelka2
