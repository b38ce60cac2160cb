/*
 * Feeds import records to the alias and name tables and checks which bindings survive. Two tests
 * write the resolved paths by hand, which fixes exactly how many files an import is pinned to. The
 * last one runs resolve_imports first, to show that the tables work on what real resolution leaves
 * in the records.
 */
#include "strelka2/resolve/name_bindings.h"

#include <gtest/gtest.h>

#include "strelka2/resolve/import_resolution.h"
#include "strelka2/resolve/test_records.h"

namespace strelka2 {
namespace {

using namespace test_records;

// A record whose imports are already resolved to the given paths.
Value resolved_record(const char* path, const char* language,
                      std::vector<std::pair<const char*, std::vector<const char*>>> imports) {
  // An empty path list stands for an unresolved import and two paths for an ambiguous one; neither
  // may bind a name.
  core::List imps;
  for (auto& [source, resolved] : imports) {
    Value imp = import_record(source);
    core::List paths;
    for (const char* p : resolved) paths.emplace_back(p);
    imp.as_dict().set("resolved", Value::new_list(std::move(paths)));
    imps.push_back(imp);
  }
  Value r = record(path, language);
  r.as_dict().set("imports", Value::new_list(std::move(imps)));
  return r;
}

// `import a, b` is pinned to one file, yet its parser reports no alias, so nothing can be filed
// for it. That is why `only.py`, which has no other import, must be missing from the alias table.
TEST(NameBindings, PinnedImportsOnly) {
  core::List results{
      resolved_record("a.py", "python",
                      {{"import json", {}},
                       {"import utils as u", {"utils.py"}},
                       {"import helpers", {"helpers.py"}},
                       {"from models import Config, Base as B", {"models.py"}},
                       {"from amb import X", {"amb1.py", "amb2.py"}},
                       {"import a, b", {"a.py"}}}),
      resolved_record("b.js", "javascript",
                      {{"import D, { x as y } from './m'", {"m.js"}},
                       {"const { p, q: r } = require('./n')", {"n.js"}}}),
      resolved_record("lib.rs", "rust", {{"mod foo;", {"foo.rs"}}}),
      resolved_record("m.go", "go", {{"import \"x/y\"", {"y/a.go"}}}),
      resolved_record("only.py", "python", {{"import a, b", {"a.py"}}}),
  };
  ModuleAliases aliases = build_module_aliases(results);
  // The three files are `a.py`, `b.js` and `lib.rs`. `m.go` is pinned too, but Go has no bindings
  // parser.
  ASSERT_EQ(aliases.size(), 3u);
  const auto* a = aliases.find("a.py");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->size(), 2u);
  EXPECT_EQ(*a->find("u"), "utils.py");
  EXPECT_EQ(*a->find("helpers"), "helpers.py");
  EXPECT_EQ(*aliases.find("b.js")->find("D"), "m.js");
  EXPECT_EQ(*aliases.find("lib.rs")->find("foo"), "foo.rs");
  EXPECT_FALSE(aliases.contains("m.go"));
  EXPECT_FALSE(aliases.contains("only.py"));

  NameBindings names = build_name_bindings(results);
  // `lib.rs` drops out here, since `mod foo;` binds an alias and no names.
  ASSERT_EQ(names.size(), 2u);
  const auto* n = names.find("a.py");
  ASSERT_EQ(n->size(), 2u);
  EXPECT_EQ(n->find("Config")->path, "models.py");
  EXPECT_EQ(n->find("B")->name, "Base");
  EXPECT_FALSE(n->contains("X"));
  const auto* j = names.find("b.js");
  std::vector<std::string> keys;
  // Flattening the entries in iteration order checks that names follow statement order across both
  // imports of `b.js`. `r=n.js:q` reads as local `r`, bound to `q` in `n.js`.
  for (const auto& e : *j) keys.push_back(e.key + "=" + e.value.path + ":" + e.value.name);
  EXPECT_EQ(keys, (std::vector<std::string>{"y=m.js:x", "p=n.js:p", "r=n.js:q"}));
}

// Both statements bind `C` locally. The second must replace the path and the name together, giving
// `D` in `two.py`.
TEST(NameBindings, LaterBindingOfOneNameWins) {
  core::List results{
      resolved_record("a.py", "python",
                      {{"from one import C", {"one.py"}}, {"from two import D as C", {"two.py"}}})};
  NameBindings names = build_name_bindings(results);
  const BoundName* c = names.find("a.py")->find("C");
  EXPECT_EQ(c->path, "two.py");
  EXPECT_EQ(c->name, "D");
}

TEST(NameBindings, AfterRealResolution) {
  core::List results{
      record("app/main.py", "python", {"from .models import Config", "import app.util"}),
      record("app/models.py", "python"), record("app/util.py", "python")};
  EXPECT_TRUE(build_name_bindings(results).empty());  // nothing pinned before resolution
  // Writes the resolved paths into the records in place, so the same `results` give a different
  // table afterwards.
  resolve_imports(results);
  NameBindings names = build_name_bindings(results);
  EXPECT_EQ(names.find("app/main.py")->find("Config")->path, "app/models.py");
  EXPECT_TRUE(build_module_aliases(results).empty());  // a dotted module never resolves
}

}  // namespace
}  // namespace strelka2
