/*
 * Exposes the grammar pack to Python through pybind11. Source text or an already parsed tree goes
 * in through process_object, the pack works on it with the interpreter lock released, and
 * result_object then turns the C++ result into Python dicts and lists with the lock held again.
 * Source text is parsed by parse_for in both parse and process, so the two accept the same input.
 */
#include "strelka2/structure/grammar_pack_py.h"

#include <memory>
#include <string>

#include "outside/grammar_pack/grammar_pack.h"

namespace py = pybind11;

namespace strelka2 {
namespace {

// A parsed tree held for `process`, so a host can parse once and extract from it.
struct PackTree {
  std::shared_ptr<core::Tree> tree;
};

// None stands for a part the result does not carry, which stays distinct from an empty list for a
// part that was there with no entries.
struct PackResult {
  py::object structure = py::none();
  py::object imports = py::none();
};

std::string source_bytes(py::handle source) {
  if (PyBytes_Check(source.ptr())) return source.cast<std::string>();
  // A str arrives as its UTF-8 bytes, so offsets into the text count bytes, not characters: in
  // "é=1" the equals sign is at byte 2.
  if (PyUnicode_Check(source.ptr())) return source.cast<std::string>();
  throw py::type_error("source must be bytes or str");
}

// Entries refer to their children by index into r.entries, so the nested dicts are built by
// recursion, one call per entry.
py::dict entry_object(const grammar_pack::ProcessResult& r, uint32_t index) {
  const grammar_pack::StructureEntry& e = r.entries[index];
  py::dict span;
  span["start_byte"] = e.span.start_byte;
  span["end_byte"] = e.span.end_byte;
  span["start_line"] = e.span.start_line;
  span["end_line"] = e.span.end_line;
  py::list children;
  for (uint32_t c : e.children) children.append(entry_object(r, c));
  py::dict out;
  out["name"] = e.name ? py::object(py::str(*e.name)) : py::object(py::none());
  out["kind"] = e.kind;
  out["span"] = span;
  out["children"] = children;
  return out;
}

PackResult result_object(const grammar_pack::ProcessResult& r) {
  PackResult out;
  if (r.structure) {
    py::list items;
    for (uint32_t i : *r.structure) items.append(entry_object(r, i));
    out.structure = items;
  }
  if (r.imports) {
    py::list items;
    for (const grammar_pack::ImportEntry& im : *r.imports) {
      py::dict d;
      d["source"] = im.source;
      d["is_wildcard"] = im.is_wildcard;
      items.append(d);
    }
    out.imports = items;
  }
  return out;
}

// Takes the text by value, so the parser works on memory of its own and no Python object is
// touched while the lock is released.
std::shared_ptr<core::Tree> parse_for(const std::string& language, std::string bytes) {
  std::optional<grammar_pack::Parser> parser = grammar_pack::get_parser(language);
  if (!parser) throw py::value_error("no grammar for language " + language);
  std::unique_ptr<core::Tree> tree;
  {
    py::gil_scoped_release unlocked;
    tree = parser->parse(std::move(bytes));
  }
  if (!tree) throw py::value_error("the parser gave up on the source");
  return std::shared_ptr<core::Tree>(std::move(tree));
}

PackResult process_object(py::handle source, const grammar_pack::ProcessConfig& config) {
  std::shared_ptr<core::Tree> tree;
  if (py::isinstance<PackTree>(source)) {
    // Copying the shared_ptr keeps the tree alive for the whole call, also while other Python
    // threads run.
    tree = source.cast<const PackTree&>().tree;
    // A tree keeps the language it was parsed with, so a config for a different one is refused
    // instead of being applied to it.
    if (tree->language_name() != config.language)
      throw py::value_error("the tree was parsed as " + std::string(tree->language_name()) +
                            ", not " + config.language);
  } else {
    tree = parse_for(config.language, source_bytes(source));
  }
  grammar_pack::ProcessResult r;
  try {
    py::gil_scoped_release unlocked;
    r = grammar_pack::process(*tree, config);
  } catch (const core::DepthError& e) {
    // Unwinding out of the try block has already ended the lock release, so the interpreter lock
    // is held here, as PyErr_SetString requires. error_already_set then carries the RecursionError
    // to the caller.
    PyErr_SetString(PyExc_RecursionError, e.what());
    throw py::error_already_set();
  }
  return result_object(r);
}

}  // namespace

void bind_grammar_pack(py::module_& m) {
  py::class_<grammar_pack::ProcessConfig>(m, "ProcessConfig")
      .def(py::init([](std::string language, bool structure, bool imports) {
             return grammar_pack::ProcessConfig{std::move(language), structure, imports};
           }),
           py::arg("language"), py::arg("structure") = false, py::arg("imports") = false)
      .def_readwrite("language", &grammar_pack::ProcessConfig::language)
      .def_readwrite("structure", &grammar_pack::ProcessConfig::structure)
      .def_readwrite("imports", &grammar_pack::ProcessConfig::imports);

  py::class_<PackResult>(m, "_ProcessResult")
      .def_readonly("structure", &PackResult::structure)
      .def_readonly("imports", &PackResult::imports);

  py::class_<PackTree>(m, "_PackTree")
      .def_property_readonly("language",
                             [](const PackTree& t) { return std::string(t.tree->language_name()); })
      .def_property_readonly("has_error", [](const PackTree& t) { return t.tree->root().has_error(); });

  py::class_<grammar_pack::Parser>(m, "_PackParser")
      .def_property_readonly("language", &grammar_pack::Parser::language)
      .def(
          "parse",
          [](const grammar_pack::Parser& p, py::handle source) {
            return PackTree{parse_for(p.language(), source_bytes(source))};
          },
          py::arg("source"));

  m.def(
      "get_parser",
      [](const std::string& language) {
        std::optional<grammar_pack::Parser> parser = grammar_pack::get_parser(language);
        if (!parser) throw py::value_error("no grammar for language " + language);
        return *parser;
      },
      py::arg("language"), "A parser for one of the analysed languages.");
  m.def("process", &process_object, py::arg("source"), py::arg("config"),
        "Declarations and import statements of a source text or of a tree from get_parser.");
}

}  // namespace strelka2
