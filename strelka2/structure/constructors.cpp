/*
 * Adds constructor items to a finished item tree, so the tree must already hold the containers.
 * Each constructor node goes under its innermost container with its parameters, signature,
 * defaults and doc, and a field is marked only when it has been set. The shared set of start bytes
 * prevents a second item for the same position.
 */
#include "strelka2/structure/constructors.h"

#include "languages/tables.h"
#include "strelka2/structure/callables.h"
#include "strelka2/structure/docs.h"
#include "strelka2/structure/innermost.h"

namespace strelka2 {

void attach_constructors(FileSyntax& syntax, const PassNodes& nodes, ItemList& tree,
                         TakenSet& taken_start_bytes) {
  if (!languages::SYNTH_CTOR_NODES.find(syntax.language)) return;
  for (const core::Node& n : nodes.constructors) {
    if (taken_start_bytes.count(n.start_byte())) continue;
    Item* owner = innermost_container(tree, n);
    if (!owner) continue;
    core::Node own = n.child_by_field("name");
    // Without a name field the constructor takes its owner's name, so inside `a.Foo` it becomes
    // `a.Foo.Foo`.
    std::string name = own ? own.text() : owner->name;
    std::string qualified = owner->qualified_name + "." + name;
    Item* item = new_node_item(syntax.pool, std::move(name), std::move(qualified), "Method", n);
    // Found once and shared by the three readers below.
    core::Node list = _find_params_node(n);
    std::optional<std::vector<std::string>> params = parameter_names_of(list);
    if (params) {
      // Copied rather than moved, because `params` is still needed for the signature comparison.
      item->parameters = *params;
      item->mark(Key::parameters);
    }
    if (auto sig = signature_of(list); sig && signature_worth_storing(*sig, params)) {
      item->signature = std::move(*sig);
      item->mark(Key::signature);
    }
    if (auto defaults = parameter_defaults_of(list, syntax.language)) {
      item->param_defaults = std::move(*defaults);
      item->mark(Key::param_defaults);
    }
    if (auto doc = extract_doc(n, syntax.language, syntax.index); doc && !doc->empty()) {
      item->docstring = std::move(*doc);
      item->mark(Key::docstring);
    }
    owner->children.push_back(item);
    // Recorded only after attaching, so a constructor without an owner leaves the set unchanged.
    taken_start_bytes.insert(n.start_byte());
  }
}

}  // namespace strelka2
