/*
 * Turns a tool's answer into text through a chain of fallbacks, in which an empty optional means
 * that the next step has to run. safe_json picks the first step by tool name, then tries plain
 * JSON, then wraps the result's text form in a one-key map, and passes whatever came out through
 * cap_result. Where a result carries a host object, that object is asked for its form and the
 * plain value is left aside.
 */
#include "murvik/tools/serialize.h"

#include <stdexcept>

#include "core/json.h"
#include "core/text.h"

namespace murvik::tools {

namespace {

bool toon_excluded(std::string_view name) {
  for (std::string_view n : TOON_EXCLUDED_TOOLS)
    if (n == name) return true;
  return false;
}

std::optional<std::string> plain_json(const ToolResult& r) {
  std::optional<Value> v = r.host ? r.host->json_form() : std::optional<Value>(r.value);
  if (!v) return std::nullopt;
  try {
    return core::json_dumps(*v);
  } catch (const std::invalid_argument&) {  // a structure that contains itself
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> format_source_result(const Value& obj) {
  if (!obj.is_dict()) return std::nullopt;
  for (std::string_view key : SOURCE_TEXT_KEYS) {
    const Value* text = obj.get(key);
    // An empty text counts as absent, so a map with an empty source can still be laid out by its
    // skim.
    if (!text || !text->truthy()) continue;
    if (!text->is_str()) return std::nullopt;
    Value meta = Value::new_dict();
    for (const auto& [k, v] : obj.as_dict())
      if (k != key) meta.as_dict().set(k, v);
    std::string out;
    try {
      out = core::json_dumps(meta);
    } catch (const std::invalid_argument&) {
      return std::nullopt;
    }
    out += "\n--- ";
    out += key;
    out += " ---\n";
    out += text->as_str();
    return out;
  }
  return std::nullopt;
}

std::string cap_result(std::string text) {
  // The limit counts code points, not bytes, and the note is added after the cut, so a shortened
  // text ends up somewhat longer than the limit.
  if (core::text::cp_len(text) <= TOOL_RESULT_MAX_CHARS) return text;
  std::string out(core::text::cp_prefix(text, TOOL_RESULT_MAX_CHARS));
  out += "\n...[result truncated at " + std::to_string(TOOL_RESULT_MAX_CHARS) +
         " chars -- too large for context. Narrow the query: on a big repo prefer "
         "search_symbols or get_definition on a specific area over broad listings.]";
  return out;
}

std::string safe_json(std::string_view name, const ToolResult& result, OutsideModules& outside) {
  std::optional<std::string> text;
  if (toon_excluded(name)) {
    std::optional<Value> v =
        result.host ? result.host->json_form() : std::optional<Value>(result.value);
    if (v) text = format_source_result(*v);
  } else {
    text = outside.toon_encode(result);
  }
  if (!text) text = plain_json(result);
  if (!text) {
    std::string form = result.host ? result.host->text_form() : core::json_dumps(result.value);
    text = core::json_dumps(Value::new_dict({{"result", Value(form)}}));
  }
  return cap_result(std::move(*text));
}

}  // namespace murvik::tools
