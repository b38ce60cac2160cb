// The `strelka2` module: loads the language table and the web anchor index, binds their
// names, and exposes the map compiler's operations over core::Value records.
#include <pybind11/pybind11.h>

#include <cerrno>
#include <optional>
#include <string>

#include "core/pyconv.h"
#include "core/uid_tags.h"
#include "strelka2/collect/collect_py.h"
#include "strelka2/constants.h"
#include "strelka2/driver/command_line.h"
#include "strelka2/driver/driver_py.h"
#include "strelka2/driver/incremental_py.h"
#include "strelka2/resolve/resolve_py.h"
#include "strelka2/resolve/tables_py.h"
#include "strelka2/structure/analyze_file.h"
#include "strelka2/structure/grammar_pack_py.h"
#include "strelka2/resolve/import_resolution.h"

namespace py = pybind11;

namespace {

// The language tables the map compiler reads, bound as the language table's own objects.
constexpr const char* kLanguageNames[] = {
    "ARGUMENT_CONTAINER_TYPES",
    "ASSIGNMENT_NODE_TYPES",
    "AUGMENTED_ASSIGN_NODE_TYPES",
    "BASE_CLAUSE_CHILD_TYPES",
    "CALL_BODY_CONTAINER_TYPES",
    "BASE_CLAUSE_KEYWORDS",
    "BASE_LIST_SPLIT_CHILD_TYPES",
    "BASE_LIST_SPLIT_TOKENS",
    "CALLEE_OPAQUE_TYPES",
    "BASE_MIXIN_SHAPES",
    "BASE_NAMED_CHILDREN_FIELDS",
    "BASE_TEXT_FIELDS",
    "CALL_NODE_TYPES",
    "COMMENT_NODE_TYPES",
    "CONSTRUCTOR_CALL_NODE_TYPES",
    "CPP_TRANSPARENT_WRAPPERS",
    "CPP_TYPE_KINDS",
    "DEFAULT_SKIP_DIRS",
    "EXTENSION_TO_LANGUAGE",
    "FIELD_NODE_EXACT",
    "FIELD_NODE_SUBSTRINGS",
    "FLOW_FULL_NODE_TYPES",
    "FLOW_HEADER_NODE_TYPES",
    "GO_EMBED_SHAPES",
    "GO_TYPE_KINDS",
    "IMPLICIT_THIS_LANGS",
    "IMPORT_CONFIG",
    "MACRO_NODES",
    "PARAM_DEFAULT_NODES",
    "RECEIVER_METHOD_NODES",
    "RECORD_TYPE_NODES",
    "SHARED_NAMESPACE_LANGS",
    "TYPE_ALIAS_NODES",
    "MENTION_CONFIG",
    "SELF_MEMBER_CONFIG",
    "SYNTH_CTOR_NODES",
    "SYNTH_FN_NODES",
    "SYNTH_TYPE_NODES",
    "_ASSIGN_TARGET_FIELDS",
    "_ASSIGN_VALUE_FIELDS",
    "_CALL_IMPORT_CONFIG",
    "_CPP_ONLY_RE",
    "_JS_CLASS_TYPES",
    "_JS_FN_TYPES",
    "_JS_PATTERN_TYPES",
    "_FUNCTIONISH_RHS",
    "_REQUIRE_LANGS",
    "_RHS_KIND",
    "_RHS_FIRST_CHILD_TYPES",
    "_RHS_UNWRAP_TYPES",
    "_NAMESPACE_DECL_TYPES",
    "_STATEMENT_IMPORT_NODES",
    "_UNPACK_TARGET_TYPES",
    "_UNPACK_LEAF_TYPES",
    "_UNPACK_VALUE_FIELD",
};

// Raises the Python exception that a FileError describes. It works on Python objects throughout,
// so the GIL must be held, as it is again in analyze_file once the unlocked block has ended.
[[noreturn]] void raise_file_error(const strelka2::FileError& e) {
  py::module_ builtins = py::module_::import("builtins");
  // The class is looked up by name among the builtins; a name not found there becomes
  // RuntimeError, so the message still reaches the caller.
  py::object type = py::hasattr(builtins, e.type.c_str()) ? builtins.attr(e.type.c_str())
                                                          : builtins.attr("RuntimeError");
  // With an errno, the class is called with number, text and file name, the three arguments from
  // which OSError fills errno, strerror and filename. An errno of zero means that only the message
  // is passed.
  py::object exc =
      e.os_errno
          ? type(e.os_errno, py::module_::import("os").attr("strerror")(e.os_errno), e.filename)
          : type(e.message);
  // The error indicator must be set first, because error_already_set picks up the pending
  // exception when it is constructed.
  PyErr_SetObject(type.ptr(), exc.ptr());
  throw py::error_already_set();
}

// Takes str, bytes or path-like objects, since os.fsdecode turns each into text. A base of None
// selects the overload without a base.
py::object analyze_file(py::object path, py::object base) {
  py::module_ os = py::module_::import("os");
  std::string read_path = py::str(os.attr("fsdecode")(path));
  std::optional<std::string> base_path;
  if (!base.is_none()) base_path = py::str(os.attr("fsdecode")(base));
  strelka2::FileAnalysis result;
  {
    // Other Python threads can run during the analysis. The paths were copied into C++ strings
    // beforehand, and result is declared outside the block, so no Python object is touched until
    // the GIL is back.
    py::gil_scoped_release unlocked;
    result = base_path ? strelka2::analyze_file(read_path, *base_path)
                       : strelka2::analyze_file(read_path);
  }
  // The error is tested before the record, so a failed read raises instead of looking like a file
  // that is not analysed.
  if (result.error) raise_file_error(*result.error);
  if (result.record.is_none()) return py::none();
  return core::to_python(result.record);
}

// Compiles through Python's own re module, so callers get ordinary pattern objects. With dotall a
// dot also matches a newline, which lets a pattern run across lines. The text is read up to its
// first NUL.
py::object compile(const char* pattern, bool dotall = false) {
  py::module_ re = py::module_::import("re");
  if (dotall) return re.attr("compile")(pattern, re.attr("DOTALL"));
  return re.attr("compile")(pattern);
}

}  // namespace

PYBIND11_MODULE(strelka2, m) {
  // One description for help(strelka2) and the command line's --help.
  m.doc() = std::string(strelka2::MAP_COMPILER_DOC);
  py::module_ languages = py::module_::import("languages");
  // A name missing from languages raises here and makes the import of strelka2 fail. The
  // attributes are the same objects, so a change made to a table in place is seen through both
  // modules.
  for (const char* name : kLanguageNames) m.attr(name) = languages.attr(name);
  py::module_ tresk = py::module_::import("tresk");
  m.attr("_string_content") = tresk.attr("_string_content");

  // The tuple is created at its final size with empty slots, so the loop has to fill every index
  // before the tuple is exposed.
  py::tuple kinds(strelka2::FUNCTION_KINDS.size());
  for (size_t i = 0; i < strelka2::FUNCTION_KINDS.size(); ++i)
    kinds[i] = py::str(std::string(strelka2::FUNCTION_KINDS[i]));
  m.attr("FUNCTION_KINDS") = kinds;
  m.attr("BODY_MAX_PER_SCOPE") = strelka2::BODY_MAX_PER_SCOPE;
  m.attr("MAX_ANALYZED_LINE") = strelka2::MAX_ANALYZED_LINE;
  m.attr("DOC_MAX_CHARS") = strelka2::DOC_MAX_CHARS;
  m.attr("DECORATOR_MAX_CHARS") = strelka2::DECORATOR_MAX_CHARS;
  m.attr("ARG_MAX_CHARS") = strelka2::ARG_MAX_CHARS;
  m.attr("ARGS_MAX_CHARS") = strelka2::ARGS_MAX_CHARS;
  m.attr("FIELD_MAX_CHARS") = strelka2::FIELD_MAX_CHARS;
  m.attr("FIELDS_MAX_COUNT") = strelka2::FIELDS_MAX_COUNT;
  py::list overload_langs;
  for (std::string_view l : strelka2::UID_OVERLOAD_LANGS)
    overload_langs.append(py::str(std::string(l)));
  // The frozen set gives up the order of the list it is built from and cannot be changed by
  // callers; the extension candidates below stay a list and keep their order.
  m.attr("UID_OVERLOAD_LANGS") = py::frozenset(overload_langs);
  py::list ext_candidates;
  for (std::string_view e : strelka2::IMPORT_EXT_CANDIDATES) ext_candidates.append(py::str(std::string(e)));
  m.attr("_IMPORT_EXT_CANDIDATES") = ext_candidates;
  // The temporary string lives until the end of the full expression, so the pointer passed to
  // compile stays valid during the call.
  m.attr("_RUST_LOCAL_USE") = compile(std::string(strelka2::RUST_LOCAL_USE_PATTERN).c_str());
  m.attr("_UID_TAG_RE") = compile(std::string(strelka2::UID_TAG_RE_PATTERN).c_str());
  m.attr("_STYLE_BLOCK_RE") = compile(std::string(strelka2::STYLE_BLOCK_RE_PATTERN).c_str(), true);
  m.attr("_CSS_SHAPE_RE") = compile(std::string(strelka2::CSS_SHAPE_RE_PATTERN).c_str(), true);
  m.attr("_JS_MARKERS_RE") = compile(std::string(strelka2::JS_MARKERS_RE_PATTERN).c_str());
  // Maps each accessor call to a tuple of the access it grants: a reader alone gives ("r",), both
  // flags give ("r", "w"), in that order.
  py::dict accessors;
  for (const auto& a : strelka2::RUBY_ACCESSOR_CALLS) {
    py::list k;
    if (a.reader) k.append("r");
    if (a.writer) k.append("w");
    accessors[py::str(std::string(a.call))] = py::tuple(k);
  }
  m.attr("_RUBY_ACCESSOR_CALLS") = accessors;
  // A bare object equals nothing but itself, so it can be told apart from None and any other value
  // by an identity test.
  m.attr("_MISSING") = py::module_::import("builtins").attr("object")();

  // This is the wrapper above, which adds path decoding, the GIL release and the exceptions to the
  // C++ function of the same name.
  m.def("analyze_file", &analyze_file, py::arg("path"), py::arg("base") = py::none(),
        "The per-file record of one source file, or None when it is not analysed.");
  m.def(
      "strip_uid_tags", [](const std::string& name) { return core::strip_uid_tags(name); },
      py::arg("name"), "The name or id without its kind tags.");
  // The binders add their names to the same module object, after the tables and constants above
  // have been set.
  strelka2::bind_grammar_pack(m);
  strelka2::bind_collect(m);
  strelka2::bind_resolve(m);
  strelka2::bind_tables(m);
  strelka2::bind_driver(m);
  strelka2::bind_incremental(m);
}
