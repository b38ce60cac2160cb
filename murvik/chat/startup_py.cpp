/*
 * Fills the Python module's namespace: start_up() imports the dependencies and hangs them on the
 * module, and bind_chat_constants() publishes the C++ limits, the _key_arg function and two
 * compiled patterns. Both work on Python objects throughout, so the interpreter lock must be held.
 * Python errors leave them as pybind11 exceptions.
 */
#include "murvik/chat/startup_py.h"

#include "core/pyconv.h"
#include "murvik/chat/compaction.h"
#include "murvik/chat/markdown.h"
#include "murvik/chat/session.h"

namespace py = pybind11;

namespace murvik {

namespace {

constexpr const char* kSelvaneNames[] = {
    "build_nodes",           "load_call_edges", "build_skims",
    "_split_top_level_args", "dir_node_id",     "PATH_SPLIT_RE",
    "ENRICHMENT_FIELDS",     "SKIM_MAX_STEPS",  "parse",
};

// Loaded whole, in this order, after the IR primitives.
constexpr const char* kModules[] = {"tracer",    "cipher", "strelka2", "editor",
                                    "languages", "tresk",  "memory"};

}  // namespace

void start_up(py::module_& m) {
  m.attr("toon") = py::module_::import("toon");
  py::module_ selvane = py::module_::import("selvane");
  // Each name is looked up at once, so one that selvane lacks raises here and not at its first
  // use.
  for (const char* name : kSelvaneNames) m.attr(name) = selvane.attr(name);
  for (const char* name : kModules) m.attr(name) = py::module_::import(name);
}

void bind_chat_constants(py::module_& m) {
  m.attr("DEF_INLINE_SKIM_MAX") = 15;  // read by nothing
  m.attr("MAX_OUTPUT_TOKENS") = MAX_OUTPUT_TOKENS;
  m.attr("COMPACT_HIGH_TOKENS") = COMPACT_HIGH_TOKENS;
  m.attr("COMPACT_LOW_TOKENS") = COMPACT_LOW_TOKENS;
  m.attr("COMPACT_KEEP_RECENT") = COMPACT_KEEP_RECENT;
  // The length is passed along because a string_view need not end in a NUL.
  m.attr("_STUB_MARK") = py::str(STUB_MARK.data(), STUB_MARK.size());
  py::tuple fields(std::size(KEY_ARG_FIELDS));
  for (size_t i = 0; i < std::size(KEY_ARG_FIELDS); ++i)
    fields[i] = py::str(KEY_ARG_FIELDS[i].data(), KEY_ARG_FIELDS[i].size());
  m.attr("_KEY_ARG_FIELDS") = fields;
  // A host value without a JSON form counts by its str(), as the stub text shows it.
  m.def(
      "_key_arg", [](py::handle tool_input) { return key_arg(core::from_python_default_str(tool_input)); },
      py::arg("tool_input"));
  // Python's own `re` does the compiling, so Python callers get ordinary pattern objects.
  py::object compile = py::module_::import("re").attr("compile");
  m.attr("_MD_FENCE") = compile(py::str(std::string(MD_FENCE_PATTERN)));
  m.attr("_MD_BLOCK_START") = compile(py::str(std::string(MD_BLOCK_START_PATTERN)));
}

}  // namespace murvik
