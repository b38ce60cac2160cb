/*
 * Parses CSS text into a syntax tree and walks it to collect one record per rule set that has a
 * selector. The walk hands context downwards through two arrays indexed by depth: the text of the
 * enclosing at-statement, and a mode that says how nodes at that depth are treated. A node writes
 * the entries for the depth below it before the walk descends, so values left by an earlier
 * subtree are replaced before they are read. A shared budget can stop the parse or the walk.
 */
#include "tresk/css_scanner.h"

#include <memory>
#include <vector>

#include "core/syntax.h"
#include "core/text.h"
#include "tresk/selectors.h"

namespace tresk {

namespace {

constexpr size_t kSelectorCap = 160;
constexpr size_t kValueCap = 100;

// At-rules of other types are walked like plain nodes, so rules inside them keep the outer
// context.
bool is_at_statement(std::string_view type) {
  return type == "media_statement" || type == "supports_statement" || type == "keyframes_statement";
}

// The context is the text before the first brace: "@media print { a {} }" gives "@media print".
std::string at_context(std::string_view text) {
  size_t brace = text.find('{');
  if (brace == std::string_view::npos) return std::string(core::text::strip(text));
  return core::text::collapse(text.substr(0, brace));
}

core::Value declarations_of(const core::Node& block) {
  core::Value decls = core::Value::new_dict();
  core::Dict& map = decls.as_dict();
  block.for_each_child([&](const core::Node& child) {
    if (child.type() != "declaration") return;
    std::string text = core::text::collapse(child.bytes());
    // Splitting at the first colon keeps later ones in the value: "background: url(data:x);" gives
    // "background" and "url(data:x)".
    core::text::Parts3 p = core::text::partition(text, ":");
    std::string_view prop = core::text::strip(p.head);
    std::string_view value = core::text::strip(core::text::rstrip(core::text::strip(p.tail), ";"));
    if (!p.sep.empty() && !prop.empty())
      map.set(prop, core::Value(core::text::cp_prefix(value, kValueCap)));
  });
  return decls;
}

core::Value rule_of(const core::Node& rule_set, const core::Value& context, int64_t base_line) {
  core::Node selector_node, block;
  rule_set.for_each_child([&](const core::Node& child) {
    std::string_view type = child.type();
    if (!selector_node && type.find("selector") != std::string_view::npos) selector_node = child;
    if (!block && type == "block") block = child;
  });
  std::string selector = selector_node ? core::text::collapse(selector_node.bytes()) : "";
  // Without selector text there is no rule; the none value tells the walk to skip it.
  if (selector.empty()) return core::Value();
  core::Value decls = block ? declarations_of(block) : core::Value::new_dict();
  return core::Value::new_dict({
      {"selector", core::Value(core::text::cp_prefix(selector, kSelectorCap))},
      {"targets", parse_selector(selector)},
      {"declarations", decls},
      {"specificity", core::Value()},
      {"at_context", context},
      {"start_line", core::Value(base_line + rule_set.start_point().row + 1)},
      {"end_line", core::Value(base_line + rule_set.end_point().row + 1)},
  });
}

// How the walk treats the nodes one level down.
enum class Mode : uint8_t {
  Normal,
  StatementChildren,  // children of an at-statement: only its first block passes
  Skip,
};

}  // namespace

core::Value scan_css(std::string css_text, int64_t base_line, ScanBudget* budget) {
  core::Value rules = core::Value::new_list();
  std::unique_ptr<core::Tree> tree = core::Tree::parse("css", std::move(css_text), false, budget);
  if (!tree) return rules;
  core::List& out = rules.as_list();
  // Indexed by depth: the context and the mode that apply to a node at that depth.
  std::vector<core::Value> ctx_at{core::Value()};
  std::vector<Mode> mode_at{Mode::Normal};
  auto set_below = [&](size_t depth, core::Value ctx, Mode mode) {
    if (ctx_at.size() <= depth + 1) {
      ctx_at.resize(depth + 2);
      mode_at.resize(depth + 2);
    }
    ctx_at[depth + 1] = std::move(ctx);
    mode_at[depth + 1] = mode;
  };
  core::walk(
      tree->root(),
      [&](const core::Node& node, size_t depth) {
        // Refusing each remaining node lets the walk wind down while the rules found so far are
        // kept.
        if (budget && budget->exhausted) return false;
        const core::Value ctx = ctx_at[depth];
        switch (mode_at[depth]) {
          case Mode::Skip:
            return false;
          case Mode::StatementChildren:
            if (node.type() != "block") return false;
            mode_at[depth] = Mode::Skip;  // later siblings of the first block
            set_below(depth, ctx, Mode::Normal);
            return true;
          case Mode::Normal:
            break;
        }
        std::string_view type = node.type();
        if (is_at_statement(type)) {
          // The new context replaces the outer one, so a rule in @media inside @supports carries
          // just the @media text.
          set_below(depth, core::Value(at_context(node.bytes())), Mode::StatementChildren);
          return true;
        }
        if (type == "rule_set") {
          core::Value rule = rule_of(node, ctx, base_line);
          // The none test comes first, so a skipped rule uses up no record allowance.
          if (!rule.is_none() && (!budget || budget->take_record())) out.push_back(std::move(rule));
          return false;
        }
        set_below(depth, ctx, Mode::Normal);
        return true;
      },
      SIZE_MAX);
  return rules;
}

}  // namespace tresk
