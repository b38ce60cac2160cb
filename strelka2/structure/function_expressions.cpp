/*
 * Turns the function nodes collected in PassNodes into Items from the syntax pool, leaving out
 * nodes whose start byte is already taken. A node's own name field comes first, and binding
 * inference is asked only when that field is absent. The parameter names, signature and defaults
 * are then all read from one parameter list node.
 */
#include "strelka2/structure/function_expressions.h"

#include <optional>
#include <string>

#include "strelka2/structure/callables.h"
#include "strelka2/structure/names.h"

namespace strelka2 {

ItemList synthesize_function_expressions(FileSyntax& syntax, const PassNodes& nodes,
                                         const TakenSet& taken_start_bytes) {
  ItemList out;
  for (const FunctionExpressionNode& f : nodes.function_expressions) {
    const core::Node& n = f.node;
    if (taken_start_bytes.count(n.start_byte())) continue;
    std::optional<std::string> name;
    if (core::Node own = n.child_by_field("name"))
      name = own.text();
    else
      name = infer_binding_name(n, syntax.index, f.ancestors);
    if (!name || name->empty()) continue;

    Item* item = syntax.pool.make();
    item->name = *name;
    // Moved only after item->name has taken its copy, as the two start out equal.
    item->qualified_name = std::move(*name);
    item->type = "Function";
    item->start_line = static_cast<int64_t>(n.start_point().row) + 1;
    item->end_line = static_cast<int64_t>(n.end_point().row) + 1;
    item->start_byte = n.start_byte();
    item->end_byte = n.end_byte();
    // Marking fixes the order in which the keys are later written out. name_inferred is marked
    // even for a function that has its own name.
    for (Key k : {Key::name, Key::qualified_name, Key::type, Key::name_inferred, Key::start_line,
                  Key::end_line, Key::start_byte, Key::end_byte, Key::children})
      item->mark(k);
    core::Node list = _find_params_node(n);
    std::optional<std::vector<std::string>> params = parameter_names_of(list);
    if (params) {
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
    out.push_back(item);
  }
  return out;
}

}  // namespace strelka2
