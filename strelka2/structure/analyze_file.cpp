/*
 * Turns one source file into a per-file record or a named error. Both entry points go through one
 * guard, which picks the language from the path's suffix and maps exceptions to host error names.
 * The analysis decodes the bytes, parses them under a memory bound, builds a tree of declaration
 * items and lets further passes extend it. Items sit in a pool that outlives the parse, so the
 * syntax tree can be freed before scopes are attributed and the record is put together. The order
 * of passes matters: names are tagged only once the tree has its final shape.
 */
#include "strelka2/structure/analyze_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <unordered_set>
#include <vector>

#include "core/fs.h"
#include "core/paths.h"
#include "core/regex.h"
#include "core/syntax.h"
#include "core/text.h"
#include "languages/tables.h"
#include "outside/grammar_pack/grammar_pack.h"
#include "strelka2/collect/extra_imports.h"
#include "strelka2/constants.h"
#include "strelka2/structure/constructors.h"
#include "strelka2/structure/cpp_structure.h"
#include "strelka2/structure/docs.h"
#include "strelka2/structure/function_expressions.h"
#include "strelka2/structure/pass_nodes.h"
#include "strelka2/structure/receiver_methods.h"
#include "strelka2/structure/renest.h"
#include "strelka2/structure/ruby_accessors.h"
#include "strelka2/structure/rust_impls.h"
#include "strelka2/structure/scope_attribution.h"
#include "strelka2/structure/scope_lookup.h"
#include "strelka2/structure/structure_tree.h"
#include "strelka2/structure/type_synthesis.h"
#include "strelka2/structure/uid_tags.h"

namespace strelka2 {

namespace {

using core::Value;

// Raised inside the analysis to leave it with a host-named error.
struct Failure {
  FileError error;
};

// Leaves the errno at 0 and the filename empty, so it suits only errors outside the OSError
// family.
FileError host_error(std::string type, std::string message) {
  FileError e;
  e.type = std::move(type);
  e.message = std::move(message);
  return e;
}

FileError os_error(int err, std::string_view path) {
  // No errno for a file that is not regular: the host raises OSError with the message.
  const int host_errno = err == core::fs::NOT_REGULAR_FILE ? 0 : err;
  // Type and message are looked up with the raw code, not host_errno, so the non-regular case
  // keeps its own text while reporting errno 0.
  return FileError{core::fs::os_error_type(err), core::fs::os_error_text(err, path), host_errno,
                   std::string(path)};
}

// Only a regular file is read: a FIFO or a device could block or never end.
std::string read_bytes(std::string_view path) {
  int err = 0;
  std::optional<std::string> data = core::fs::read_file_bytes(path, &err);
  // Tests for presence, not content: an empty string that was read is no failure and goes on to
  // the analysis.
  if (!data) throw Failure{os_error(err, path)};
  return std::move(*data);
}

// languages::cpp_only_re().search(text), trying the pattern only where a match can
// start: at one of its literal words, or (for the access-specifier alternative, which
// begins with ^ and blanks) at the start of the line holding one. A C header has few such
// places, so this skips a scan of the whole text. A large text, or one with many places,
// is searched whole, so the pattern's own limits apply as they always did.
bool has_cpp_markers(std::string_view text) {
  // The size limit is 1,048,576 bytes, and a text of exactly that size still takes the narrow
  // route.
  constexpr size_t kMaxText = 1 << 20, kMaxTries = 32;
  const core::Regex& re = languages::cpp_only_re();
  if (text.size() > kMaxText) return re.contains(text);
  std::vector<size_t> starts;
  for (std::string_view word : {"namespace", "template", "class", "using", "std::"})
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1))
      starts.push_back(at);
  for (std::string_view word : {"public", "private", "protected"}) {
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
      // With a hit at 0, at - 1 would wrap round to the largest size_t and rfind would return the
      // last newline of the whole text, hence the separate case.
      size_t nl = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
      // In "struct S {\n  public:" the word is at 13 and the newline at 10, so the place to try is
      // 11. Without a newline before it, the word is on the first line and the place is 0.
      starts.push_back(nl == std::string_view::npos ? 0 : nl + 1);
    }
  }
  // Counted before duplicates are dropped, so 33 specifiers on a single line already lead to the
  // full search.
  if (starts.size() > kMaxTries) return re.contains(text);
  std::sort(starts.begin(), starts.end());
  // Several specifiers on one line give the same line start. unique removes only neighbours, so
  // the sort has to come first.
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  for (size_t at : starts)
    if (re.match(text, at)) return true;
  return false;
}

// The suffix is lowercased, so ".H" counts too, while ".hpp" does not.
bool is_header(std::string_view path) {
  std::string suffix = core::text::lower(core::paths::suffix(path));
  return suffix == ".h";
}

// Orders only the list it is given, not the children. Being stable, it keeps items with equal
// start bytes in the order the passes appended them.
void sort_by_start(ItemList& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const Item* a, const Item* b) { return a->start_byte < b->start_byte; });
}

Value import_record(std::string source, bool wildcard) {
  return Value::new_dict({{"source", Value(std::move(source))}, {"is_wildcard", Value(wildcard)}});
}

// Records from the extraction come first, then those of each finder in the listed order. Repeats
// are not removed here.
Value collect_imports(const grammar_pack::ProcessResult& extraction, const core::Node& root,
                      std::string_view language) {
  core::List imports;
  if (extraction.imports)
    for (const auto& e : *extraction.imports)
      imports.push_back(import_record(e.source, e.is_wildcard));
  for (auto finder : {find_require_imports, find_statement_imports, find_call_based_imports,
                      find_reexport_imports})
    for (ImportRecord& r : finder(root, language))
      imports.push_back(import_record(std::move(r.source), r.is_wildcard));
  // For Go, a record whose source is a whole "import (" block is dropped when others remain: of a
  // block and "fmt", only "fmt" is kept. A lone record stays as it is.
  if (language == "go" && imports.size() > 1) {
    core::List kept;
    for (const Value& r : imports) {
      std::string_view source = core::text::lstrip(r.get("source")->as_str());
      if (!core::text::startswith(source, "import (")) kept.push_back(r);
    }
    // If every record is a block, the full list is kept rather than losing all imports.
    if (!kept.empty()) imports = std::move(kept);
  }
  return Value::new_list(std::move(imports));
}

// Reads qualified names, so it has to run after tagging. Items that share a name yield one entry,
// and sorting makes the output independent of tree order.
Value static_functions(const ItemList& tree) {
  std::vector<std::string> names;
  for (const Item* it : flatten_for_call_attribution(tree))
    if (it->has(Key::static_)) names.push_back(it->qualified_name);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  core::List out;
  for (std::string& n : names) out.emplace_back(std::move(n));
  return Value::new_list(std::move(out));
}

// Counts newlines plus one: an empty text gives 1, and "a\n" gives 2.
int64_t line_count(std::string_view text) {
  return static_cast<int64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// Throws on failure, so it must run under guarded. A None result without an exception means the
// file was skipped for an overlong line.
Value analyze(std::string_view path, std::string bytes, std::string_view language_in,
              const std::function<std::string()>& recorded_path) {
  std::string text = core::text::decode_replace(bytes);
  if (!text.empty() && core::text::has_line_longer_than(text, MAX_ANALYZED_LINE)) return Value();

  std::string language(language_in);
  // Only a ".h" file mapped to C can switch. The new value then selects the grammar and the
  // structure builder, and is what the record reports.
  if (language == "c" && is_header(path) && has_cpp_markers(text)) language = "cpp";

  std::optional<grammar_pack::Parser> parser = grammar_pack::get_parser(language);
  if (!parser)
    throw Failure{host_error("LookupError", "no grammar for " + core::text::repr(language))};

  // Declared outside the parse block because tree and orphans hold plain pointers to items that
  // are still read while the record is filled.
  ItemPool pool;
  ItemList tree;
  std::vector<Item*> orphans;
  ScopeFindings findings;
  Value imports;
  std::optional<std::string> doc;
  {
    // Taken before the bytes are moved into the parser, after which their size could no longer be
    // relied on.
    const size_t bound = core::parse_memory_bound(bytes.size());
    // The first limit is infinite, which leaves memory as the one that can run out.
    core::ParseBudget budget(HUGE_VAL, bound);
    std::unique_ptr<core::Tree> parsed = parser->parse(std::move(bytes), &budget);
    if (!parsed && budget.over_memory)
      throw Failure{host_error("MemoryError", "the parse needed more than " +
                                                  std::to_string(bound >> 20) +
                                                  " MB, the bound for a file of this size")};
    if (!parsed) throw Failure{host_error("RuntimeError", "the parser gave up on the file")};
    grammar_pack::ProcessResult extraction =
        grammar_pack::process(*parsed, grammar_pack::ProcessConfig{language, true, true});
    core::Node root = parsed->root();

    NodeIndex index(root);
    FileSyntax syntax{root, language, index, pool};

    // C++ gets its structure from its own builder. The extraction is still needed for its imports.
    if (language == "cpp") {
      tree = build_cpp_structure(syntax);
    } else {
      static const std::vector<uint32_t> kNone;
      tree = build_structure_tree(extraction, extraction.structure ? *extraction.structure : kNone,
                                  syntax);
    }

    // Start bytes of the items built so far, handed to the synthesis and constructor passes so
    // they can tell which places already have an item.
    TakenSet taken;
    for (const Item* it : flatten_for_call_attribution(tree)) taken.insert(it->start_byte);
    PassNodes nodes = collect_pass_nodes(root, language);
    for (Item* it : synthesize_type_structures(syntax, nodes, taken)) tree.push_back(it);
    for (Item* it : synthesize_function_expressions(syntax, nodes, taken)) tree.push_back(it);
    attach_constructors(syntax, nodes, tree, taken);
    attach_receiver_methods(syntax, nodes, tree);
    if (language == "rust") {
      _merge_rust_impls(tree, &orphans);
      attach_rust_trait_sigs(nodes, tree, pool);
    }
    if (language == "ruby") attach_ruby_accessors(nodes, tree, pool);
    _renest_contained_items(tree);
    // Synthesized items were appended at the end: starts 10, 90, 40 become 10, 40, 90.
    sort_by_start(tree);

    // The orphan impls' tagged names are read off the impl items themselves: through the
    // tag map a later item of the same name (a function, a module) would answer instead.
    tag_qualified_names(tree, language);

    findings = find_scope_records(root, language, text);
    imports = collect_imports(extraction, root, language);
    doc = extract_module_doc(root, language);
  }  // the parse and its node table are freed here; what follows reads items and findings

  ScopeRecords scoped = attribute_scopes(std::move(findings), language, text, tree, pool);

  Value record = Value::new_dict();
  core::Dict& r = record.as_dict();
  // Resolved only now, so a path outside the base raises its error only if the analysis got this
  // far; a skipped file yields None instead.
  r.set("path", Value(recorded_path()));
  r.set("language", Value(language));
  r.set("line_count", Value(static_cast<long long>(line_count(text))));
  r.set("imports", std::move(imports));
  r.set("structure", strip_internal_fields(tree));
  r.set("calls", scoped.calls);
  r.set("mentions", scoped.mentions);
  r.set("_scope_defs", scoped.scope_defs);
  r.set("_scope_flow", scoped.scope_flow);
  r.set("_recv_scopes", _collect_recv_scopes(tree));
  r.set("_static_fns", static_functions(tree));
  // This key and the two after it are left out when there is nothing to store, so readers must
  // allow for their absence.
  if (!orphans.empty()) {
    core::List impls;
    for (const Item* impl : orphans) impls.emplace_back(impl->qualified_name);
    r.set("_impl_types", Value::new_list(std::move(impls)));
  }
  if (!scoped.scope_binds.is_none()) r.set("_scope_binds", scoped.scope_binds);
  if (doc && !doc->empty()) r.set("docstring", Value(std::move(*doc)));
  return record;
}

// An unknown suffix returns neither record nor error, and read is not called. Reading happens
// inside the try, so its failures are reported like those of the analysis.
FileAnalysis guarded(std::string_view path, const std::function<std::string()>& read,
                     const std::function<std::string()>& recorded_path) {
  FileAnalysis out;
  std::optional<std::string_view> language = languages::language_for_suffix(path);
  if (!language) return out;
  try {
    out.record = analyze(path, read(), *language, recorded_path);
  } catch (const Failure& f) {
    out.error = f.error;
  } catch (const core::DepthError&) {
    out.error = host_error("RecursionError", "maximum recursion depth exceeded");
  } catch (const core::RegexError& e) {
    out.error = host_error("RuntimeError", e.what());
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so this handler must stand before the general one to
    // keep its own error name.
    out.error = host_error("MemoryError", "");
  } catch (const std::exception& e) {
    out.error = host_error("RuntimeError", e.what());
  }
  // Keeps the rule that an error never comes with a record.
  if (out.error) out.record = Value();
  return out;
}

}  // namespace

FileAnalysis analyze_file(std::string_view path, std::optional<std::string_view> base) {
  return guarded(
      path, [&] { return read_bytes(path); },
      [&]() -> std::string {
        if (!base) return std::string(path);
        std::optional<std::string> rel = core::paths::relative_to(path, *base);
        if (!rel)
          throw Failure{
              host_error("ValueError", core::text::repr(core::paths::normalize(path)) +
                                           " is not in the subpath of " +
                                           core::text::repr(core::paths::normalize(*base)))};
        return *rel;
      });
}

// The read callback moves the bytes out, so it can serve only one call, which is all guarded
// makes.
FileAnalysis analyze_source(std::string_view path, std::string bytes, std::string recorded_path) {
  return guarded(
      path, [&] { return std::move(bytes); }, [&] { return recorded_path; });
}

}  // namespace strelka2
