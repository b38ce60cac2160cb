/*
 * Builds the texts and maps that describe a file write: a fenced diff for one that was kept, and
 * for one that was undone a receipt with the numbered block plus a smaller ledger entry. The
 * receipt and the entry read the same tool input through the small lookups at the top, which
 * decide when a key counts as given. Nothing here touches a file or keeps state, so the number of
 * reverts has to come from the caller.
 */
#include "murvik/tools/write_diff.h"

#include "core/difflib.h"
#include "core/json.h"
#include "core/text.h"

namespace murvik::tools {

using core::Value;

namespace {

// The pointer leads into `tool_input` and is valid only as long as that value lives; null stands
// for a missing key or an input that is not a map.
const Value* input(const Value& tool_input, std::string_view key) {
  return tool_input.is_dict() ? tool_input.get(key) : nullptr;
}

// Texts come out unquoted, None and booleans in Python spelling, and other values as JSON.
std::string plain(const Value* v) {
  if (!v || v->is_none()) return "None";
  if (v->is_str()) return v->as_str();
  if (v->is_bool()) return v->as_bool() ? "True" : "False";
  return core::json_dumps(*v);
}

bool has_anchor(const Value& tool_input) {
  const Value* a = input(tool_input, "anchor");
  return a && a->truthy();
}

// Only None is ruled out, so a start_line of 0 still counts as given, whereas an empty anchor does
// not.
bool has_start(const Value& tool_input) {
  const Value* s = input(tool_input, "start_line");
  return s && !s->is_none();
}

std::string input_mode(const Value& tool_input) {
  const Value* m = input(tool_input, "mode");
  return m && !m->is_none() ? plain(m) : "replace";
}

}  // namespace

std::string base_name(std::string_view path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  // "src\a.py" gives "a.py"; a path that ends in a slash gives an empty name.
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The views point into `text`, which must outlive them. A final line feed opens no further line:
// "a\n\nb\n" gives "a", "" and "b". A carriage return stays on its line.
std::vector<std::string_view> write_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return lines;
}

std::optional<std::string> write_diff_bubble(std::string_view path, std::string_view before,
                                             std::string_view after) {
  const std::string name = base_name(path);
  // Three lines of context are kept, and the empty line terminator leaves the joining to the loop
  // below.
  std::vector<std::string> lines = core::difflib::unified_diff(
      core::text::splitlines(before), core::text::splitlines(after), "a/" + name, "b/" + name, "", "", 3, "");
  std::string diff;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) diff += '\n';
    diff += lines[i];
  }
  if (core::text::strip(diff).empty()) return std::nullopt;
  // The cut may fall within a line. The marker and the fence are added after it, so the bubble can
  // be longer than 6000 characters and its fence is still closed.
  if (core::text::cp_len(diff) > 6000)
    diff = std::string(core::text::cp_prefix(diff, 6000)) + "\n@@ ...diff truncated... @@";
  return "```diff\n" + diff + "\n```";
}

Value retry_receipt(const Value& verdict, std::string_view target, const Value& tool_input,
                    int64_t revert_count) {
  std::string retry =
      revert_count >= REVERT_THRASH_CAP
          ? "this is auto-revert #" + std::to_string(revert_count) +
                " in a row -- STOP editing blind. read_source the WHOLE enclosing symbol, check "
                "the bracket/indent structure that keeps breaking, and replace the entire block "
                "in one write instead of nudging single lines."
          : "re-read the exact region with read_source (the pre-edit line numbers are valid "
            "again) and send a corrected, complete block.";
  const Value* content = input(tool_input, "content");
  std::string text = content && content->is_str() ? content->as_str() : std::string();
  Value block = Value::new_list();
  // Numbers count from 1 within the block that was sent, not within the file.
  size_t n = 0;
  for (std::string_view line : write_lines(text))
    block.as_list().push_back(Value(std::to_string(++n) + ": " + std::string(line)));
  std::string addressed;
  if (has_anchor(tool_input)) {
    // The printable form of the anchor's first 60 characters (a prefix, then quoted).
    addressed = "anchor " + core::text::repr(core::text::cp_prefix(plain(input(tool_input, "anchor")), 60));
  } else if (has_start(tool_input)) {
    std::string span = plain(input(tool_input, "start_line"));
    const Value* end = input(tool_input, "end_line");
    if (end && !end->is_none()) span += "-" + plain(end);
    addressed = input_mode(tool_input) + " at line " + span;
  } else {
    addressed = "new file";
  }
  return Value::new_dict(
      {{"auto_reverted", Value(true)},
       {"file", Value(base_name(target))},
       {"syntax_error", verdict},
       {"what_happened",
        Value("that edit made the file stop parsing, so it was reverted automatically -- the "
              "file and the map are back to their pre-edit state. Broken syntax never sticks.")},
       {"addressed", Value(addressed)},
       {"the_block_that_broke", block},
       {"retry", Value(retry)}});
}

Value auto_revert_entry(std::string_view target, const Value& tool_input, const Value& verdict) {
  // A mode in the input is ignored when there is neither a start line nor an anchor: the entry
  // then says "create".
  std::string mode =
      has_start(tool_input) || has_anchor(tool_input) ? input_mode(tool_input) : "create";
  return Value::new_dict({{"path", Value(target)},
                          {"mode", Value(mode)},
                          {"auto_reverted", Value(true)},
                          {"syntax", verdict}});
}

}  // namespace murvik::tools
