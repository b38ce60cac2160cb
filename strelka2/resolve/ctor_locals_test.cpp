/*
 * Checks how construction texts become typed intervals, using hand-written records and class
 * tables instead of analysed source. Records are parsed from JSON, run through the whole-tree or
 * the single-record entry point, and flattened to short strings for comparison. No test passes
 * bindings or re-exports, so classes are settled by the table, the file paths and the Ruby rule
 * alone.
 */
#include "strelka2/resolve/ctor_locals.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace strelka2 {
namespace {

// A parse error marks the test as failed but does not stop it; the caller goes on with a default
// value, and the message shows the error and the text.
core::Value json(std::string_view text) {
  std::string error;
  std::optional<core::Value> v = core::json_loads(text, &error);
  EXPECT_TRUE(v) << error << "\n" << text;
  return v ? *v : core::Value();
}

// Ids keep the order given, which matters where the code under test returns the first candidate.
IdsByName classes(std::initializer_list<std::pair<const char*, std::vector<std::string>>> rows) {
  IdsByName t;
  for (const auto& [name, ids] : rows)
    for (const std::string& id : ids) t[name].add(id);
  return t;
}

// "type@start-end" per interval, end "-" for none.
std::vector<std::string> describe(const InstanceOf& io, std::string_view scope,
                                  std::string_view var) {
  // A missing scope and a missing variable both give an empty list, so a test that must tell them
  // apart has to query the map itself.
  std::vector<std::string> out;
  const VarIntervals* vars = io.find(scope);
  const std::vector<TypedInterval>* ivs = vars ? vars->find(var) : nullptr;
  if (!ivs) return out;
  for (const TypedInterval& iv : *ivs)
    out.push_back(iv.type + "@" + std::to_string(iv.start_line) + "-" +
                  (iv.end_line ? std::to_string(*iv.end_line) : "-"));
  return out;
}

struct CtorCase {
  const char* rhs;
  const char* type;  // nullptr: no construction shape
};

// The negative rows mark the edges of the patterns: "dog.new" lacks the capital that shape
// requires, "Dog.newer" fails the word boundary, and "new Foo[10]" has no parenthesis.
// "make_dog(1)" is accepted because no class table is consulted at this level.
TEST(CtorTypeName, RecognisesTheConstructionShapes) {
  const CtorCase cases[] = {
      {"new Dog(name)", "Dog"},
      {"new Box<int, Foo>()", "Box"},
      {"new  Box <T> (x)", "Box"},
      {"Dog::new()", "Dog"},
      {"zoo::pets::Dog::create(4)", "Dog"},
      {"Dog.new", "Dog"},
      {"Zoo::Dog.new(3)", "Dog"},
      {"Dog()", "Dog"},
      {"make_dog(1)", "make_dog"},
      {"Dog { legs: 4 }", "Dog"},
      {"Point{X: 1}", "Point"},
      {"D\u00f6g\u00e9()", "D\u00f6g\u00e9"},  // \w is Unicode after the first letter
      {"dog.new", nullptr},
      {"Dog.newer", nullptr},
      {"pkg.Dog()", nullptr},
      {"a.b().Dog()", nullptr},
      {"new Foo[10]", nullptr},
      {"\u00c9cole()", nullptr},  // the first letter is ASCII only
      {" Dog()", nullptr},        // not trimmed here
      {"", nullptr},
      {"42", nullptr},
  };
  for (const CtorCase& c : cases) {
    std::optional<std::string> got = ctor_type_name(c.rhs);
    if (c.type) {
      EXPECT_EQ(got, std::optional<std::string>(c.type)) << c.rhs;
    } else {
      // The streamed message is evaluated only on failure, when `got` does hold a value, so the
      // dereference is sound.
      EXPECT_FALSE(got) << c.rhs << " -> " << *got;
    }
  }
}

TEST(InstanceTypes, IntervalsRunToTheNextAssignment) {
  core::Value r = json(R"j({"path": "a.py", "language": "python", "_scope_defs": {
    "run#Function": {
      "d": [{"line": 9, "rhs": "fetch()", "kind": "call"},
            {"line": 5, "rhs": " Dog() ", "kind": "call"},
            {"line": 12, "rhs": "Dog()", "kind": "name"},
            {"line": 14, "rhs": "Dog()", "kind": "literal", "aug": true}],
      "e": [{"line": 3, "rhs": "fetch()", "kind": "call"},
            {"line": 4, "rhs": "Dog()", "kind": "call"}],
      "same": [{"line": 7, "rhs": "Dog()", "kind": "call"},
               {"line": 7, "rhs": "Cat()", "kind": "call"}],
      "none": [{"line": 2, "rhs": "Mystery()", "kind": "call"}]
    }}})j");
  // "fetch" and "Mystery" have the shape of a construction but no row here, so they open no
  // interval.
  IdsByName t = classes({{"Dog", {"a.py::Dog#Class"}}, {"Cat", {"a.py::Cat#Class"}}});
  InstanceOf io = infer_instance_types(core::List{r}, t);
  const std::string scope = "a.py::run#Function";
  // Sorted by line; the later "name" entry ends the interval and opens none; an augmented
  // literal opens one of its own.
  EXPECT_EQ(describe(io, scope, "d"),
            (std::vector<std::string>{"a.py::Dog#Class@5-9", "a.py::Dog#Class@14--"}));
  EXPECT_EQ(describe(io, scope, "e"), (std::vector<std::string>{"a.py::Dog#Class@4--"}));
  // Same line: the first interval covers nothing, the second decides.
  EXPECT_EQ(describe(io, scope, "same"),
            (std::vector<std::string>{"a.py::Dog#Class@7-7", "a.py::Cat#Class@7--"}));
  // The scope exists because of the other variables; this one must be absent, not stored with an
  // empty list.
  EXPECT_EQ(io.find(scope)->find("none"), nullptr);

  struct Lookup {
    const char* var;
    int64_t line;
    const char* type;
  };
  // The rows probe the edges for "d", typed on 5 to 9 and from 14 on: 4 is too early, 8 is the
  // last line covered, 9 is the excluded end, 13 lies in the gap, and 1000 shows the last interval
  // has no upper limit.
  const Lookup lookups[] = {{"d", 4, nullptr},
                            {"d", 5, "a.py::Dog#Class"},
                            {"d", 8, "a.py::Dog#Class"},
                            {"d", 9, nullptr},
                            {"d", 13, nullptr},
                            {"d", 14, "a.py::Dog#Class"},
                            {"d", 1000, "a.py::Dog#Class"},
                            {"same", 7, "a.py::Cat#Class"},
                            {"missing", 7, nullptr}};
  for (const Lookup& l : lookups) {
    const std::string* got = typed_local_at(io, scope, l.var, l.line);
    if (l.type) {
      // A fatal check, since the next line dereferences the pointer.
      ASSERT_NE(got, nullptr) << l.var << "@" << l.line;
      EXPECT_EQ(*got, l.type) << l.var << "@" << l.line;
    } else {
      EXPECT_EQ(got, nullptr) << l.var << "@" << l.line << " -> " << *got;
    }
  }
  ASSERT_NE(last_typed(io, scope, "same"), nullptr);
  EXPECT_EQ(*last_typed(io, scope, "same"), "a.py::Cat#Class");
}

TEST(InstanceTypes, ClassChoiceNeedsEvidence) {
  struct Case {
    const char* path;
    const char* language;
    std::vector<std::string> dogs;
    const char* type;
  };
  // The first row puts the assigning file's class in the middle of the list, so taking the first
  // or last candidate would fail. The third row has two Python classes and nothing to choose
  // between them, hence no type.
  const Case cases[] = {
      {"c.py",
       "python",
       {"a.py::Dog#Class", "c.py::Dog#Class", "b.py::Dog#Class"},
       "c.py::Dog#Class"},
      {"c.py", "python", {"a.py::Dog#Class"}, "a.py::Dog#Class"},
      {"c.py", "python", {"a.py::Dog#Class", "b.py::Dog#Class"}, nullptr},
      // One Ruby class reopened in Ruby files counts once.
      {"c.rb", "ruby", {"a.rb::Dog#Class", "b.rb::Dog#Class"}, "a.rb::Dog#Class"},
      {"c.rb", "ruby", {"a.rb::Dog#Class", "b.py::Dog#Class"}, nullptr},
      {"c.rb", "ruby", {"a.rb::Dog#Class", "b.rb::Zoo#Module.Dog#Class"}, nullptr},
  };
  for (const Case& c : cases) {
    core::List results;
    // These records supply the languages behind the Ruby rule: a.rb and b.rb enter the Ruby set,
    // b.py does not. That is what separates the fourth row from the fifth.
    results.push_back(json(R"j({"path": "a.rb", "language": "ruby"})j"));
    results.push_back(json(R"j({"path": "b.rb", "language": "ruby"})j"));
    results.push_back(json(R"j({"path": "b.py", "language": "python"})j"));
    core::Value r = json(R"j({"_scope_defs": {"<module>": {"d": [
        {"line": 1, "rhs": "Dog.new", "kind": "call"}, {"line": 2, "rhs": "Dog()", "kind": "call"}]}}})j");
    // The JSON is the same for every row, so the path and language are filled in afterwards.
    r.as_dict().set("path", core::Value(c.path));
    r.as_dict().set("language", core::Value(c.language));
    results.push_back(r);
    IdsByName t;
    for (const std::string& id : c.dogs) t["Dog"].add(id);
    InstanceOf io = infer_instance_types(results, t);
    std::vector<std::string> got = describe(io, std::string(c.path) + "::<module>", "d");
    if (c.type) {
      EXPECT_EQ(got, (std::vector<std::string>{std::string(c.type) + "@1-2",
                                               std::string(c.type) + "@2--"}))
          << c.path << " " << c.dogs.size();
    } else {
      EXPECT_TRUE(got.empty()) << c.path << " " << got.size();
    }
  }
}

TEST(InstanceTypes, ReceiverIntervalComesLastAndCoversTheMethod) {
  core::Value r = json(R"j({"path": "s.go", "language": "go",
    "_scope_defs": {"Server#Struct.Serve#Method": {"s": [{"line": 7, "rhs": "Server{}", "kind": "literal"}]}},
    "_recv_scopes": {"Server#Struct.Serve#Method": ["s", "Server#Struct"],
                     "Server#Struct.Stop#Method": ["srv", "Server#Struct"]}})j");
  IdsByName t = classes({{"Server", {"s.go::Server#Struct"}}});
  // The single-record call does not gather Ruby paths itself, so the caller passes them in.
  InstanceOf io = instance_types_for_file(r, t, ruby_paths(core::List{r}));
  EXPECT_EQ(describe(io, "s.go::Server#Struct.Serve#Method", "s"),
            (std::vector<std::string>{"s.go::Server#Struct@7--", "s.go::Server#Struct@0--"}));
  // Stop has no entry in _scope_defs; the receiver pass has to create its scope.
  EXPECT_EQ(describe(io, "s.go::Server#Struct.Stop#Method", "srv"),
            (std::vector<std::string>{"s.go::Server#Struct@0--"}));
  // Lines before the assignment fall to the receiver interval.
  ASSERT_NE(typed_local_at(io, "s.go::Server#Struct.Serve#Method", "s", 3), nullptr);
  // Scopes of _scope_defs first, then the receiver scopes.
  std::vector<std::string> keys;
  for (const auto& e : io) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"s.go::Server#Struct.Serve#Method",
                                            "s.go::Server#Struct.Stop#Method"}));
}

TEST(InstanceTypes, NothingToType) {
  EXPECT_TRUE(infer_instance_types({}, IdsByName()).empty());
  // The null _recv_scopes must read as absent, and "1" starts with no letter, so the scope yields
  // no variable and must not leave an empty entry behind.
  core::Value r = json(R"j({"path": "a.py", "language": "python", "_recv_scopes": null,
                           "_scope_defs": {"<module>": {"x": [{"line": 1, "rhs": "1", "kind": "literal"}]}}})j");
  EXPECT_TRUE(infer_instance_types(core::List{r}, IdsByName()).empty());
}

}  // namespace
}  // namespace strelka2
