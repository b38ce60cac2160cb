/*
 * Pulls declarations and imports out of a tree the caller has already parsed, in one walk from the
 * root down. Per-language tables of node type names are first turned into a Vocabulary, an array
 * of roles indexed by grammar symbol, so the walk looks up an integer instead of comparing
 * strings. process keeps a stack of the declarations open around the current node; its top decides
 * both the parent an entry is linked to and whether a function counts as a method. Import
 * statements go to a separate list and are not searched further.
 */
#include <array>
#include <span>
#include <string>
#include <vector>

#include "grammar_pack.h"
#include "grammars/registry.h"

namespace grammar_pack {

namespace {

// What a node of a given type means to the extraction.
enum Role : uint8_t {
  kNone,
  kClass,
  kInterface,
  kEnum,
  kModule,
  kStruct,
  kUnion,
  kTrait,
  kImpl,
  kFunction,
  kMethod,
  kDef,              // Python def: a method when a class is the nearest declaration
  kRustFn,           // a method directly in an impl or trait
  kRustMod,          // a module with a body (one without is an import, found elsewhere)
  kInterfaceSig,     // TypeScript method signature, reported inside interfaces only
  kUnnamedClass,     // Ruby class << self
  kUnnamedFunction,  // C function definitions, arrow functions
  kImport,           // one import statement
  kGoImport,         // an import declaration; its specs follow it when grouped
};

// The parent role matters for kDef and kRustFn alone. At the top level it is kNone, so both come
// out as "Function". A Python def inside another def also gives "Function", since the nearest role
// there is kDef and not kClass.
const char* kind_word(Role r, Role parent) {
  switch (r) {
    case kClass:
    case kUnnamedClass:
      return "Class";
    case kInterface:
      return "Interface";
    case kEnum:
      return "Enum";
    case kModule:
    case kRustMod:
      return "Module";
    case kStruct:
      return "Struct";
    case kUnion:
      return "Union";
    case kTrait:
      return "Trait";
    case kImpl:
      return "Impl";
    case kFunction:
    case kUnnamedFunction:
      return "Function";
    case kMethod:
    case kInterfaceSig:
      return "Method";
    case kDef:
      return parent == kClass ? "Method" : "Function";
    case kRustFn:
      return (parent == kImpl || parent == kTrait) ? "Method" : "Function";
    default:
      return "";
  }
}

struct Rule {
  std::string_view type;
  Role role;
};

// A decorated definition has no rule of its own. The walk passes through the wrapper and reports
// the class or def inside it, so the span begins after the decorators.
constexpr Rule kPython[] = {
    {"class_definition", kClass},         {"function_definition", kDef},
    {"import_statement", kImport},        {"import_from_statement", kImport},
    {"future_import_statement", kImport},
};
// Shared by JavaScript, TypeScript and TSX. A type name that a grammar lacks matches no symbol
// there and has no effect, so the TypeScript rows do no harm to plain JavaScript.
constexpr Rule kJavaScript[] = {
    {"class_declaration", kClass},
    {"class", kClass},
    {"abstract_class_declaration", kClass},
    {"method_definition", kMethod},
    {"abstract_method_signature", kMethod},
    {"method_signature", kInterfaceSig},
    {"function_declaration", kFunction},
    {"generator_function_declaration", kFunction},
    {"arrow_function", kUnnamedFunction},
    {"interface_declaration", kInterface},
    {"enum_declaration", kEnum},
    {"internal_module", kModule},
    {"module", kModule},
    {"import_statement", kImport},
};
constexpr Rule kGo[] = {
    {"function_declaration", kFunction},
    {"method_declaration", kMethod},
    {"import_declaration", kGoImport},
};
constexpr Rule kRust[] = {
    {"struct_item", kStruct}, {"enum_item", kEnum},         {"union_item", kUnion},
    {"trait_item", kTrait},   {"impl_item", kImpl},         {"function_item", kRustFn},
    {"mod_item", kRustMod},   {"use_declaration", kImport},
};
constexpr Rule kJava[] = {
    {"class_declaration", kClass},
    {"interface_declaration", kInterface},
    {"annotation_type_declaration", kInterface},
    {"enum_declaration", kEnum},
    {"method_declaration", kMethod},
    {"import_declaration", kImport},
};
constexpr Rule kCSharp[] = {
    {"class_declaration", kClass},         {"struct_declaration", kStruct},
    {"interface_declaration", kInterface}, {"enum_declaration", kEnum},
    {"method_declaration", kMethod},
};
constexpr Rule kC[] = {
    {"function_definition", kUnnamedFunction},
};
constexpr Rule kRuby[] = {
    {"class", kClass},   {"module", kModule},           {"singleton_class", kUnnamedClass},
    {"method", kMethod}, {"singleton_method", kMethod},
};

struct LanguageRules {
  std::string_view language;
  std::span<const Rule> rules;
};

// The cpp row has no rules, which leaves has_rules false and makes process return before it walks
// the tree.
constexpr std::array<LanguageRules, 11> kLanguages = {{
    {"python", kPython},
    {"javascript", kJavaScript},
    {"typescript", kJavaScript},
    {"tsx", kJavaScript},
    {"go", kGo},
    {"rust", kRust},
    {"java", kJava},
    {"csharp", kCSharp},
    {"c", kC},
    {"ruby", kRuby},
    {"cpp", {}},
}};

// The roles of one grammar by symbol, with the field and symbol ids the reader needs.
struct Vocabulary {
  const TSLanguage* grammar = nullptr;
  std::vector<Role> roles;  // by symbol
  TSFieldId f_name = 0, f_type = 0, f_argument = 0, f_body = 0;
  TSSymbol interface_body = 0;
  bool has_rules = false;

  // With a null grammar the role table stays empty and has_rules stays false, so role() answers
  // kNone for every node.
  Vocabulary(std::span<const Rule> rules, const TSLanguage* g) : grammar(g) {
    if (!g) return;
    uint32_t n = ts_language_symbol_count(g);
    roles.assign(n, kNone);
    for (uint32_t s = 0; s < n; ++s) {
      const char* name = ts_language_symbol_name(g, static_cast<TSSymbol>(s));
      // Anonymous tokens share spellings with named nodes: the keyword class in JavaScript and
      // Ruby is a symbol called "class" too. Without the regular-symbol test the keyword would be
      // reported as a second class inside the real one.
      if (!name || ts_language_symbol_type(g, static_cast<TSSymbol>(s)) != TSSymbolTypeRegular)
        continue;
      std::string_view type(name);
      for (const Rule& r : rules)
        if (r.type == type) roles[s] = r.role;
      // Read only for kInterfaceSig, to tell a signature in an interface from one in an object
      // type.
      if (type == "interface_body") interface_body = static_cast<TSSymbol>(s);
    }
    has_rules = !rules.empty();
    auto field = [&](const char* f) {
      return ts_language_field_id_for_name(
          g, f, static_cast<uint32_t>(std::char_traits<char>::length(f)));
    };
    f_name = field("name");
    f_type = field("type");
    f_argument = field("argument");
    f_body = field("body");
  }
  // The bounds check is needed for error nodes, whose symbol is the largest TSSymbol value and
  // lies past the table. They get kNone, so the walk still enters them and finds declarations in
  // broken source.
  Role role(const core::Node& n) const {
    TSSymbol s = n.symbol();
    return s < roles.size() ? roles[s] : kNone;
  }
};

// The table is built for all languages on the first call and kept for the life of the process. The
// grammar pointer must match as well as the name, because symbol ids have a meaning only within
// their own grammar; a mismatch gives null and process then reports empty lists.
const Vocabulary* vocabulary_for(std::string_view language, const TSLanguage* grammar) {
  static const auto table = [] {
    std::array<std::unique_ptr<const Vocabulary>, kLanguages.size()> t;
    for (size_t i = 0; i < kLanguages.size(); ++i)
      t[i] = std::make_unique<const Vocabulary>(kLanguages[i].rules,
                                                grammars::grammar(kLanguages[i].language));
    return t;
  }();
  for (size_t i = 0; i < kLanguages.size(); ++i)
    if (kLanguages[i].language == language && table[i]->grammar == grammar) return table[i].get();
  return nullptr;
}

Span span_of(const core::Node& n) {
  return Span{n.start_byte(), n.end_byte(), n.start_point().row, n.end_point().row};
}

bool has_child_of_type(const core::Node& n, std::string_view type) {
  bool found = false;
  n.for_each_child([&](const core::Node& c) {
    if (!found && c.type() == type) found = true;
  });
  return found;
}

// Go never comes here, since add_go_imports decides for itself. For Rust only the argument node is
// looked at: "use a::*" has a use_wildcard there and gives true, "use b::{c, d}" has a list and
// gives false.
bool is_wildcard_import(const core::Node& n, const Vocabulary& v, std::string_view language) {
  if (language == "python") return has_child_of_type(n, "wildcard_import");
  if (language == "java") return has_child_of_type(n, "asterisk");
  if (language == "rust") {
    core::Node arg = n.child_by_field_id(v.f_argument);
    return arg && arg.type() == "use_wildcard";
  }
  // ES namespace import: import * as ns from "m"
  bool found = false;
  n.for_each_named_child([&](const core::Node& clause) {
    if (!found && clause.type() == "import_clause")
      found = has_child_of_type(clause, "namespace_import");
  });
  return found;
}

bool is_dot_import(const core::Node& spec, const Vocabulary& v) {
  core::Node name = spec.child_by_field_id(v.f_name);
  return name && name.type() == "dot";
}

// A Go import declaration, then each spec of a grouped one ("import ( ... )").
void add_go_imports(const core::Node& decl, const Vocabulary& v, std::vector<ImportEntry>& out) {
  // A declaration holds either one spec directly or a list of them. With a list, single stays
  // null, so the entry for the whole group is never a wildcard, even if a dot import stands inside
  // it. A group of two specs therefore gives three entries: the declaration, then each spec with
  // its own flag.
  core::Node list, single;
  decl.for_each_named_child([&](const core::Node& c) {
    if (c.type() == "import_spec_list" && !list) list = c;
    if (c.type() == "import_spec" && !single) single = c;
  });
  out.push_back({decl.text(), single && is_dot_import(single, v)});
  if (!list) return;
  list.for_each_named_child([&](const core::Node& spec) {
    if (spec.type() == "import_spec") out.push_back({spec.text(), is_dot_import(spec, v)});
  });
}

// An impl block has no name field, so its type is used: "impl<X> T for W<X>" is named "W<X>". A
// class expression without a name also ends with no value, not with an empty string.
std::optional<std::string> entry_name(Role role, const core::Node& n, const Vocabulary& v) {
  if (role == kUnnamedClass || role == kUnnamedFunction) return std::nullopt;
  core::Node named = n.child_by_field_id(role == kImpl ? v.f_type : v.f_name);
  if (!named) return std::nullopt;
  return named.text();
}

}  // namespace

ProcessResult process(const core::Tree& tree, const ProcessConfig& config) {
  ProcessResult result;
  // The lists asked for are created before the early return, so a caller can tell "nothing found"
  // from "not asked".
  if (config.structure) result.structure.emplace();
  if (config.imports) result.imports.emplace();
  const Vocabulary* v = vocabulary_for(config.language, tree.language());
  if (!v || !v->has_rules || (!config.structure && !config.imports)) return result;

  struct Open {
    size_t depth;
    uint32_t entry;
    Role role;
  };
  // Depths grow strictly from bottom to top, which is what lets the pop below look at the back
  // alone.
  std::vector<Open> open;       // the reported declarations around the current node
  std::vector<TSSymbol> chain;  // chain[d]: symbol of the ancestor at depth d
  chain.reserve(64);

  // Parents come before their children, so an open declaration at this depth or deeper is a
  // finished sibling or lies in a finished subtree, and must go before the top is taken as parent.
  core::walk(tree.root(), [&](const core::Node& n, size_t depth) {
    while (!open.empty() && open.back().depth >= depth) open.pop_back();
    // Cuts the chain back to the ancestors of this node. Every path that descends must push the
    // node's own symbol afterwards, or chain[depth - 1] would be wrong for its children.
    chain.resize(depth);
    Role role = v->role(n);
    if (role == kNone) {
      chain.push_back(n.symbol());
      return true;
    }
    if (role == kImport || role == kGoImport) {
      if (config.imports) {
        if (role == kGoImport)
          add_go_imports(n, *v, *result.imports);
        else
          result.imports->push_back({n.text(), is_wildcard_import(n, *v, config.language)});
      }
      return false;  // nothing is declared inside an import
    }
    // Signatures outside an interface body, as in "type T = { q(): void }", and "mod m;" without a
    // body are passed through like nodes without a role. Their children are still visited.
    if ((role == kInterfaceSig && (depth == 0 || chain[depth - 1] != v->interface_body)) ||
        (role == kRustMod && !n.child_by_field_id(v->f_body))) {
      chain.push_back(n.symbol());
      return true;
    }
    // When only imports are asked for, the walk still goes into declarations, because an import
    // can stand inside a function body.
    if (config.structure) {
      Role parent_role = open.empty() ? kNone : open.back().role;
      StructureEntry e;
      e.name = entry_name(role, n, *v);
      e.kind = kind_word(role, parent_role);
      e.span = span_of(n);
      // Links are indices and not pointers, since the vector may move its entries as it grows. A
      // parent's index is always lower than its children's.
      auto index = static_cast<uint32_t>(result.entries.size());
      result.entries.push_back(std::move(e));
      if (open.empty())
        result.structure->push_back(index);
      else
        result.entries[open.back().entry].children.push_back(index);
      // A def's kind depends on the nearest declaration's role, so kDef stays kDef there.
      open.push_back({depth, index, role == kUnnamedClass ? kClass : role});
    }
    chain.push_back(n.symbol());
    return true;
  });
  return result;
}

std::unique_ptr<core::Tree> Parser::parse(std::string source, core::ParseBudget* budget) const {
  return core::Tree::parse(language_, std::move(source), /*index_nodes=*/true, budget);
}

// Accepts any language the registry has a grammar for, which is wider than kLanguages: "css" gets
// a parser, but process finds no rules for it.
std::optional<Parser> get_parser(std::string_view language) {
  if (!grammars::grammar(language)) return std::nullopt;
  return Parser(std::string(language));
}

}  // namespace grammar_pack
