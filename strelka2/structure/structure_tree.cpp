/*
 * Turns the grammar pack's entries into a tree of items with a work list instead of recursion. For
 * each entry the syntax node is found, noise is skipped, a name is settled and joined to the
 * prefix, and the item is then filled with facts read from the node. Callables get parameters,
 * signature, defaults and return type; other items get bases and fields; both can get decorators
 * and a docstring. Entries without a node keep only what the entry itself says.
 */
#include "strelka2/structure/structure_tree.h"

#include <optional>
#include <string>

#include "core/text.h"
#include "strelka2/structure/bases.h"
#include "strelka2/structure/callables.h"
#include "strelka2/structure/docs.h"
#include "strelka2/structure/fields.h"
#include "strelka2/structure/names.h"

namespace strelka2 {

namespace {

bool is_js_family(std::string_view language) {
  return language == "javascript" || language == "typescript" || language == "tsx";
}

bool is_js_function_node(std::string_view type) {
  return type == "arrow_function" || type == "function_expression" || type == "function" ||
         type == "generator_function";
}

// The smallest node spanning the entry, widened from a childless token to its parent.
core::Node find_node(const grammar_pack::StructureEntry& e, FileSyntax& syntax) {
  if (!syntax.root) return core::Node();
  core::Node n = syntax.index.descendant_for_byte_range(e.span.start_byte, e.span.end_byte);
  // Climbs to the first ancestor with children: bytes 4-7 of `def foo(a):` hit the token `foo`,
  // and its parent, the whole definition, is returned. At a root without children the climb ends
  // with the root itself.
  while (n && n.child_count() == 0) {
    core::Node p = syntax.index.parent(n);
    if (!p) break;
    n = p;
  }
  return n;
}

// Matches a bare `String.class` in Java or `class << self` in Ruby. An entry with a name or with
// children is never noise, so skipping one loses no nested declaration.
bool is_noise(const grammar_pack::StructureEntry& e, const core::Node& node,
              std::string_view language) {
  if (!node || (e.name && !e.name->empty()) || !e.children.empty()) return false;
  return (language == "ruby" && node.type() == "singleton_class") ||
         (language == "java" && node.type() == "class_literal");
}

bool empty_name(const std::optional<std::string>& n) { return !n || n->empty(); }

}  // namespace

Item* new_node_item(ItemPool& pool, std::string name, std::string qualified_name, std::string type,
                    const core::Node& node) {
  Item* it = pool.make();
  it->name = std::move(name);
  it->qualified_name = std::move(qualified_name);
  it->type = std::move(type);
  // Parser rows count from 0, item lines from 1.
  it->start_line = static_cast<int64_t>(node.start_point().row) + 1;
  it->end_line = static_cast<int64_t>(node.end_point().row) + 1;
  it->start_byte = node.start_byte();
  it->end_byte = node.end_byte();
  for (Key k : {Key::name, Key::qualified_name, Key::type, Key::start_line, Key::end_line,
                Key::start_byte, Key::end_byte, Key::children})
    it->mark(k);
  return it;
}

// Marks each key only when its fact was found, so an unmarked key means absent, not empty.
void enrich_callable(Item* item, const core::Node& node, std::string_view language,
                     bool check_static) {
  if (check_static && _has_static_storage(node)) item->mark(Key::static_);
  core::Node params = _find_params_node(node);
  std::optional<std::vector<std::string>> names = parameter_names_of(params);
  if (names) {
    // Copied, not moved, because the signature check below still compares against `names`.
    item->parameters = *names;
    item->mark(Key::parameters);
  }
  if (std::optional<std::string> sig = signature_of(params);
      sig && signature_worth_storing(*sig, names)) {
    item->signature = std::move(*sig);
    item->mark(Key::signature);
  }
  if (auto defaults = parameter_defaults_of(params, language)) {
    item->param_defaults = std::move(*defaults);
    item->mark(Key::param_defaults);
  }
  if (auto ret = extract_return_type(node)) {
    item->returns = std::move(*ret);
    item->mark(Key::returns);
  }
}

ItemList build_structure_tree(const grammar_pack::ProcessResult& extraction,
                              const std::vector<uint32_t>& entries, FileSyntax& syntax,
                              std::string_view prefix) {
  ItemList top;
  const std::string_view language = syntax.language;
  struct Level {
    ItemList* out;
    const std::vector<uint32_t>* entries;
    std::string prefix;
  };
  // Each list is filled by a single level in entry order, so siblings keep their order although
  // nested levels are handled later, last pushed first.
  std::vector<Level> work;
  work.push_back({&top, &entries, std::string(prefix)});
  while (!work.empty()) {
    // Moved out before the pop, because the pushes below may reallocate `work` while this level's
    // prefix and entries are still in use.
    Level level = std::move(work.back());
    work.pop_back();
    for (uint32_t index : *level.entries) {
      const grammar_pack::StructureEntry& e = extraction.entries[index];
      core::Node node = find_node(e, syntax);
      if (is_noise(e, node, language)) continue;

      std::optional<std::string> name = e.name;
      bool inferred = false;
      std::optional<std::string> impl_trait;
      // An impl block is named after its type without the type arguments: `impl Display for
      // Foo<T>` becomes `Foo`, and `Display` is kept to be added to the bases further down.
      // Without a `<`, find returns npos and the whole text is taken.
      if (language == "rust" && node && node.type() == "impl_item") {
        if (core::Node t = node.child_by_field("type")) {
          std::string text = t.text();
          std::string_view head =
              core::text::strip(std::string_view(text).substr(0, text.find('<')));
          if (!head.empty()) name = std::string(head);
        }
        if (core::Node tr = node.child_by_field("trait")) {
          std::string text = tr.text();
          impl_trait = std::string(core::text::strip(text));
        }
      } else if (empty_name(name) && node) {
        name = recover_name(node);
      } else if (is_js_family(language) && node && is_js_function_node(node.type())) {
        // The binding's name replaces even a name the entry already has; when none is found, the
        // entry's name stays.
        if (auto n = infer_binding_name(node, syntax.index); n && !n->empty()) {
          name = std::move(n);
          inferred = true;
        }
      } else if (language == "c" && node) {
        // In C the name read from the node wins over the entry's, but an empty result must not
        // erase it.
        if (auto n = recover_name(node); n && !n->empty()) name = std::move(n);
      }
      // Last try for a name still missing after the language rules, in any language.
      if (node && empty_name(name)) {
        name = infer_binding_name(node, syntax.index);
        inferred = name.has_value();
      }
      if (empty_name(name)) name = "<anonymous>";

      // Must be built before `name` is moved into the item. Under prefix `A`, a nameless entry
      // becomes `A.<anonymous>`, and its children are qualified below that.
      std::string qualified = level.prefix.empty() ? *name : level.prefix + "." + *name;
      Item* item;
      if (node) {
        item = new_node_item(syntax.pool, std::move(*name), std::move(qualified), e.kind, node);
      } else {
        // No node: the span comes from the entry, whose lines also count from 0, and the keys are
        // marked in the same order as in new_node_item.
        item = syntax.pool.make();
        item->name = std::move(*name);
        item->qualified_name = std::move(qualified);
        item->type = e.kind;
        item->start_line = static_cast<int64_t>(e.span.start_line) + 1;
        item->end_line = static_cast<int64_t>(e.span.end_line) + 1;
        item->start_byte = e.span.start_byte;
        item->end_byte = e.span.end_byte;
        for (Key k : {Key::name, Key::qualified_name, Key::type, Key::start_line, Key::end_line,
                      Key::start_byte, Key::end_byte, Key::children})
          item->mark(k);
      }
      if (inferred) item->mark(Key::name_inferred);
      level.out->push_back(item);
      // Queued before the node check, so nested entries are built even when this one has no node.
      if (!e.children.empty()) work.push_back({&item->children, &e.children, item->qualified_name});
      if (!node) continue;

      if (item->is_callable()) {
        enrich_callable(item, node, language, language == "c" || language == "cpp");
      } else {
        std::optional<std::vector<std::string>> bases = extract_bases(node);
        if (impl_trait) {
          // A type with no bases of its own still gets a list when it implements a trait; the
          // trait goes last.
          if (!bases) bases.emplace();
          bases->push_back(*impl_trait);
        }
        if (bases && !bases->empty()) {
          item->extends = std::move(*bases);
          item->mark(Key::extends);
        }
        if (node.type() == "impl_item") item->mark(Key::impl);
        if (auto fields = extract_fields(node, language)) {
          item->fields = std::move(*fields);
          item->mark(Key::fields);
        }
      }
      if (auto decorators = extract_decorators(node, syntax.index)) {
        item->decorators = std::move(*decorators);
        item->mark(Key::decorators);
      }
      if (auto doc = extract_doc(node, language, syntax.index); doc && !doc->empty()) {
        item->docstring = std::move(*doc);
        item->mark(Key::docstring);
      }
    }
  }
  return top;
}

}  // namespace strelka2
