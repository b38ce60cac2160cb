/*
 * Files the records found in a source file under the items that enclose them. find_scope_records
 * gathers calls, mentions, statements, flow lines and bound targets from the syntax tree;
 * attribute_scopes then looks up each record's byte offset in an index over the flattened item
 * tree and builds the output. Records outside any item go under a module key. Qualified names must
 * be final before the second step, since they serve as keys and are shared by address. For Python
 * that step also appends CSS rule items to the tree.
 */
#include "strelka2/structure/scope_attribution.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/text.h"
#include "strelka2/collect/assignments.h"
#include "strelka2/collect/calls.h"
#include "strelka2/collect/css_in_strings.h"
#include "strelka2/collect/flow.h"
#include "strelka2/collect/mentions_python.h"
#include "strelka2/constants.h"
#include "strelka2/structure/scope_lookup.h"

namespace strelka2 {

namespace {

using core::Value;

// The key for code with no enclosing item. It has static storage because the lookups below return
// it by reference.
const std::string kModule = "<module>";

struct FlowLine {
  int64_t line;
  std::string text;
  uint32_t indent;
};

// Scope key -> flow lines, keys in first-append order.
class FlowTable {
 public:
  // The reference holds until the next call, since adding a key can move the stored lists.
  std::vector<FlowLine>& at(const std::string& key) {
    auto [it, fresh] = index_.try_emplace(key, lists_.size());
    if (fresh) lists_.emplace_back(key, std::vector<FlowLine>{});
    return lists_[it->second].second;
  }

  Value finish() {
    Value out = Value::new_dict();
    for (auto& [key, lines] : lists_) {
      // Statements were appended before flow entries, so lines are out of order until here. The
      // stable sort keeps a statement ahead of a flow entry on the same line.
      std::stable_sort(lines.begin(), lines.end(),
                       [](const FlowLine& a, const FlowLine& b) { return a.line < b.line; });
      core::List list;
      size_t kept = std::min(lines.size(), BODY_MAX_PER_SCOPE);
      list.reserve(kept + 1);
      for (size_t i = 0; i < kept; ++i)
        list.push_back(
            Value::new_dict({{"line", Value(static_cast<long long>(lines[i].line))},
                             {"text", Value(lines[i].text)},
                             {"indent", Value(static_cast<long long>(lines[i].indent))}}));
      // Three lines over the limit give a last entry "... (+3 more)". It carries the line number
      // of the last line cut and has no indent.
      if (lines.size() > BODY_MAX_PER_SCOPE) {
        std::string marker =
            "... (+" + std::to_string(lines.size() - BODY_MAX_PER_SCOPE) + " more)";
        list.push_back(Value::new_dict({{"line", Value(static_cast<long long>(lines.back().line))},
                                        {"text", Value(std::move(marker))}}));
      }
      out.as_dict().set(key, Value::new_list(std::move(list)));
    }
    return out;
  }

 private:
  std::unordered_map<std::string, size_t> index_;
  std::vector<std::pair<std::string, std::vector<FlowLine>>> lists_;
};

// One Value per text that many records repeat (scope names, kinds), so the records share
// it rather than each holding a copy. Texts are told apart by where they are stored:
// the items' names and the static kind words outlive the analysis.
class SharedTexts {
 public:
  const Value& operator()(std::string_view s) {
    // Two copies of one text at different addresses get separate values, which costs just space. A
    // temporary string must not be passed, since its address could later hold another text of
    // equal length and bring back the wrong value.
    auto [it, fresh] = values_.try_emplace(Key{s.data(), s.size()});
    if (fresh) it->second = Value(s);
    return it->second;
  }

 private:
  struct Key {
    const char* data;
    size_t size;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const noexcept {
      // The length is mixed in so that views with the same start but different ends hash apart.
      return std::hash<const void*>{}(k.data) ^ (k.size * 0x9E3779B97F4A7C15ull);
    }
  };
  std::unordered_map<Key, Value, KeyHash> values_;
};

// _scope_defs[scope][name].append(entry), creating the map and the list when missing.
void add_def(Value& defs, const std::string& scope, const std::string& name, Value entry) {
  core::Dict& d = defs.as_dict();
  Value* names = d.find(scope);
  if (!names) {
    d.set(scope, Value::new_dict());
    // Looked up again because the pointer has to refer to the map now stored in the dictionary.
    names = d.find(scope);
  }
  core::Dict& nd = names->as_dict();
  Value* list = nd.find(name);
  if (!list) {
    nd.set(name, Value::new_list());
    list = nd.find(name);
  }
  list->as_list().push_back(std::move(entry));
}

Value assignment(int64_t line, const Bind& b, uint32_t indent, const std::string* scope,
                 SharedTexts& shared) {
  Value a = Value::new_dict({{"line", Value(static_cast<long long>(line))},
                             {"rhs", Value(b.rhs)},
                             {"kind", shared(b.kind)},
                             {"indent", Value(static_cast<long long>(indent))}});
  // Given for field writes, which are filed under the owning type and so would otherwise lose the
  // scope that made them.
  if (scope) a.as_dict().set("scope", shared(*scope));
  if (b.aug) a.as_dict().set("aug", Value(true));
  return a;
}

}  // namespace

std::vector<uint32_t> line_indents(std::string_view text) {
  // One entry per line, the first line at index 0. "a\n  b" gives {0, 2}, a final newline adds an
  // entry for the empty line after it, and an empty text gives a single 0.
  std::vector<uint32_t> out;
  size_t pos = 0;
  for (;;) {
    size_t nl = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // Removed so that the carriage return of a blank line cannot count as indent.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    uint32_t indent = 0;
    size_t p = 0;
    while (p < line.size()) {
      size_t before = p;
      // next_cp moves p past a whole code point, so the indent counts characters, not bytes or
      // columns: a tab adds one.
      if (!core::text::is_space_cp(core::text::next_cp(line, p))) {
        p = before;
        break;
      }
      ++indent;
    }
    out.push_back(indent);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return out;
}

// Reads the tree and the text without needing any items. The link to items is made later through
// the byte offsets in the records.
ScopeFindings find_scope_records(const core::Node& root, std::string_view language,
                                 std::string_view text) {
  ScopeFindings f;
  f.calls = find_calls(root, language);
  f.mentions = find_mentions(root, language);
  f.statements = find_assignments(root, language);
  f.flow = find_flow_statements(root);
  if (language == "python") f.css = find_embedded_css(root, text);
  f.targets = find_bound_targets(root, language);
  return f;
}

// Takes the findings by value so that their strings can be moved into the output.
ScopeRecords attribute_scopes(ScopeFindings findings, std::string_view language,
                              std::string_view text, ItemList& tree, ItemPool& pool) {
  ItemList flat = flatten_for_call_attribution(tree);
  ScopeIndex scopes(flat);
  std::vector<uint32_t> indents = line_indents(text);
  auto indent_of = [&](int64_t line) -> uint32_t {
    // Lines count from one; a line outside the text gets indent 0 instead of reading past the
    // table.
    if (line < 1 || static_cast<size_t>(line) > indents.size()) return 0;
    return indents[static_cast<size_t>(line - 1)];
  };
  // Returns a reference to the item's own name or to the static module key, so the address stays
  // usable for SharedTexts.
  auto caller_of = [&](uint32_t byte) -> const std::string& {
    const Item* it = scopes.enclosing_function(byte);
    return it ? it->qualified_name : kModule;
  };
  // Uses the enclosing scope, where caller_of asks for the enclosing function. Statements and flow
  // lines are keyed by this one; calls, mentions and bound names by the other.
  auto skey = [&](uint32_t byte) -> const std::string& {
    const Item* it = scopes.enclosing_scope(byte);
    return it ? it->qualified_name : kModule;
  };
  std::unordered_set<std::string_view> containers;
  for (const Item* it : flat)
    if (!it->is_callable()) containers.insert(it->qualified_name);
  auto okey = [&](uint32_t byte) -> std::string {
    // The enclosing type owns the field if there is one. Otherwise the owner is taken from the
    // scope's name by cutting off its last part.
    if (const Item* t = scopes.enclosing_type(byte)) return t->qualified_name;
    const std::string& s = skey(byte);
    for (std::string_view sep : {std::string_view("::"), std::string_view(".")}) {
      size_t at = s.rfind(sep);
      // The cut name must belong to a known non-callable item: "A.run" gives "A" if such an item
      // exists.
      if (at != std::string::npos && at > 0 && containers.count(std::string_view(s).substr(0, at)))
        return s.substr(0, at);
    }
    // Without a known container a "::" path is still cut, so "ns::f" gives "ns", while a plain "f"
    // falls through to the module key. A separator at position 0 is ignored, as it would leave an
    // empty name.
    size_t at = s.rfind("::");
    if (at != std::string::npos && at > 0) return s.substr(0, at);
    return kModule;
  };

  SharedTexts shared;
  ScopeRecords out;
  {
    core::List calls;
    calls.reserve(findings.calls.size());
    for (CallRecord& c : findings.calls) {
      // Four keys are set on every record, which leaves one of the five base places free for the
      // later mark.
      Value m = Value::new_dict();
      core::Dict& d = m.as_dict();
      // Room for the optional keys and the call-edge pass's mark, so the items never move.
      d.reserve(5 + (c.args ? 1 : 0) + (c.recv_dropped ? 1 : 0) + (c.argc >= 0 ? 1 : 0));
      d.set("caller", shared(caller_of(c.start_byte)));
      d.set("callee", Value(std::move(c.callee_path)));
      d.set("line", Value(static_cast<long long>(c.line)));
      d.set("indent", Value(static_cast<long long>(indent_of(c.line))));
      if (c.args) d.set("args", Value(std::move(*c.args)));
      if (c.recv_dropped) d.set("_recv_dropped", Value(true));
      // A negative count leaves the key out, which keeps an unknown count apart from a call with
      // zero arguments.
      if (c.argc >= 0) d.set("_argc", Value(static_cast<long long>(c.argc)));
      calls.push_back(std::move(m));
    }
    // Drops the records, whose strings have been moved out, before the next list is built.
    findings.calls = {};
    out.calls = Value::new_list(std::move(calls));
  }
  {
    core::List mentions;
    mentions.reserve(findings.mentions.size());
    for (Mention& m : findings.mentions) {
      mentions.push_back(Value::new_dict({{"name", Value(std::move(m.name))},
                                          {"kind", shared(m.kind)},
                                          {"line", Value(static_cast<long long>(m.line))},
                                          {"scope", shared(caller_of(m.start_byte))}}));
    }
    findings.mentions = {};
    out.mentions = Value::new_list(std::move(mentions));
  }

  if (!findings.targets.empty()) {
    Value binds = Value::new_dict();
    std::unordered_set<std::string> seen;
    for (const BoundTarget& t : findings.targets) {
      const std::string& k = caller_of(t.start_byte);
      // Each name is listed once per scope, in the order first met. The newline keeps the two
      // parts apart, so "ab" with "c" differs from "a" with "bc".
      if (!seen.insert(k + '\n' + t.name).second) continue;
      Value& names = binds.as_dict()[k];
      // A scope met for the first time has no value yet and gets its list here.
      if (names.is_none()) names = Value::new_list();
      names.as_list().push_back(Value(t.name));
    }
    out.scope_binds = std::move(binds);
  }

  Value defs = Value::new_dict();
  FlowTable flow;
  for (const StatementRecord& r : findings.statements) {
    const std::string& k = skey(r.start_byte);
    uint32_t ind = indent_of(r.line);
    // A statement that binds names is recorded under each of them; one that binds none becomes a
    // flow line of its scope instead.
    if (!r.binds.empty()) {
      for (const Bind& b : r.binds)
        add_def(defs, k, b.name, assignment(r.line, b, ind, nullptr, shared));
    } else {
      flow.at(k).push_back({r.line, r.text, ind});
    }
    // Done in addition to the branch above: a field write is also filed under the owner of the
    // field, with k noting where the write happens.
    if (r.field)
      add_def(defs, okey(r.start_byte), r.field->name,
              assignment(r.line, *r.field, ind, &k, shared));
  }
  for (const FlowEntry& f : findings.flow)
    flow.at(skey(f.start_byte)).push_back({f.line, f.text, indent_of(f.line)});
  // Must come after both loops, since statements and flow entries share the table and the limit
  // applies to their sum.
  out.scope_flow = flow.finish();

  if (language == "python") {
    for (const CssBlock& block : findings.css) {
      for (const CssRule& rule : _extract_css_rules(block.css_text, block.base_line)) {
        // The selector "a::before" gives "css::a:before", so the double colon after the prefix
        // stays the separator.
        std::string q = "css::" + core::text::replace(rule.selector, "::", ":");
        Item* item = pool.make();
        item->name = rule.selector;
        item->qualified_name = q;
        item->type = "CssRule";
        item->start_line = rule.line;
        item->end_line = rule.end_line;
        // The byte keys are left unmarked because a rule carries lines but no byte span.
        for (Key key : {Key::name, Key::qualified_name, Key::type, Key::start_line, Key::end_line,
                        Key::children})
          item->mark(key);
        // The scope index was built from the earlier flattened list, so adding top-level items
        // here does not affect the lookups.
        tree.push_back(item);
        for (const CssDeclaration& d : rule.declarations) {
          // Keyed by q, so rules that repeat a selector get an item each but collect their
          // declarations in one entry.
          add_def(defs, q, d.property,
                  Value::new_dict({{"line", Value(static_cast<long long>(d.line))},
                                   {"rhs", Value(d.value)},
                                   {"kind", Value("css")},
                                   {"indent", Value(0)}}));
        }
      }
    }
  }
  out.scope_defs = std::move(defs);
  return out;
}

}  // namespace strelka2
