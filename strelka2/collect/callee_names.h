#pragma once
// The two texts of a call site read off the syntax tree: the leaves that name the
// callee, and the argument expressions as written.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax.h"
#include "strelka2/collect/node_types.h"
#include "strelka2/collect/tree_walk.h"
#include "strelka2/constants.h"

namespace strelka2 {

// The node-type sets of one grammar that the two readers consult.
struct CalleeVocabulary {
  CalleeVocabulary(std::string_view language, const TSLanguage* grammar);
  const TSLanguage* grammar;
  SymbolSet argument_containers;  // also the call-body containers: both are skipped
  SymbolSet call_bodies;
  SymbolSet opaque;
  SymbolSet literals;  // a literal receiver ("x".strip()) hides the value's type as well
  SymbolSet comments;
  SymbolSet index_nodes;
  SymbolSet name_leaves;
  TSFieldId f_arguments, f_object, f_argument;
};

// The leaves naming the callee of `node`, in document order. Types of computed receivers
// skipped before the first leaf go to `dropped_out` when given. With `_root` true the
// starting node is exempt from the opaque test.
std::vector<core::Node> collect_identifier_nodes(const core::Node& node, bool _root = true,
                                                 std::vector<std::string>* dropped_out = nullptr);
// The same against a vocabulary already at hand; `out` is reused from call to call.
struct CalleeLeaves {
  std::vector<core::Node> leaves;
  bool dropped = false;  // a computed receiver came before the first leaf
  std::vector<std::pair<core::Node, bool>> stack;
  std::vector<core::Node> kids;
  ChildReader reader;
};
void collect_identifier_nodes(const CalleeVocabulary& v, const core::Node& node, bool root,
                              std::vector<std::string>* dropped_out, CalleeLeaves& out);

// The call's argument text: each named argument collapsed and capped, joined with ", "
// and capped again; no value without an argument container or with nothing in it.
std::optional<std::string> call_args_text(const core::Node& call_node);
std::optional<std::string> call_args_text(const CalleeVocabulary& v, const core::Node& call_node);
// The number of arguments, counted as `call_args_text` reads them; -1 without a container.
int32_t call_arg_count(const CalleeVocabulary& v, const core::Node& call_node);

}  // namespace strelka2
