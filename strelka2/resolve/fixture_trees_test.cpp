// Small multi-file trees run through the per-file analysis and the resolution passes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "strelka2/resolve/class_ancestry.h"
#include "strelka2/resolve/import_resolution.h"
#include "strelka2/resolve/name_bindings.h"
#include "strelka2/resolve/symbol_indexes.h"
#include "strelka2/structure/analyze_file.h"

namespace strelka2 {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;  // path, source
using Ids = std::vector<std::string>;

// Gives one record per file in the order listed, leaving out files whose record is none. An
// analysis error is a non-fatal failure, so the remaining files are still analysed. The records
// are not linked yet: resolve_imports has to run on the list before a test reads resolved paths or
// builds tables from it.
core::List analyze_tree(const Files& files) {
  core::List out;
  for (const auto& [path, source] : files) {
    FileAnalysis a = analyze_source(path, source, path);
    EXPECT_FALSE(a.error) << path << ": " << (a.error ? a.error->message : "");
    if (!a.record.is_none()) out.push_back(a.record);
  }
  return out;
}

// The result refers into `results`, so the list must outlive it. The static fallback exists
// because a reference to a local value would dangle after the failure is recorded.
const core::Value& record_of(const core::List& results, std::string_view path) {
  for (const core::Value& r : results)
    if (r.get("path")->as_str() == path) return r;
  ADD_FAILURE() << "no record " << path;
  static const core::Value none;
  return none;
}

// (source, resolved, local_intent) of every import record of one file.
struct Import {
  std::string source;
  Ids resolved;
  bool local_intent;
  // Memberwise equality lets a test compare a file's whole import list in one check, and the
  // stream operator below makes a mismatch readable.
  friend bool operator==(const Import&, const Import&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Import& i) {
    os << "{" << i.source << " ->";
    for (const std::string& p : i.resolved) os << " " << p;
    return os << (i.local_intent ? " local}" : "}");
  }
};

// Keeps the order of the record's import list, so comparisons with a full list also fix the order
// of the imports.
std::vector<Import> imports_of(const core::List& results, std::string_view path) {
  std::vector<Import> out;
  for (const core::Value& imp : record_of(results, path).get("imports")->as_list()) {
    Import i{imp.get("source")->as_str(), {}, imp.get("local_intent")->as_bool()};
    for (const core::Value& p : imp.get("resolved")->as_list()) i.resolved.push_back(p.as_str());
    out.push_back(i);
  }
  return out;
}

TEST(FixtureTrees, ImportFormsOfEveryLanguage) {
  core::List results = analyze_tree({
      {"app/main.py", "from . import util\nfrom .pkg import thing\nimport tools as t\n"},
      {"app/util.py", "def go():\n    pass\n"},
      {"app/pkg/__init__.py", ""},
      {"tools.py", "def tool():\n    pass\n"},
      {"web/app.js",
       "import React, { a as b } from './util';\nconst { x } = require('./lib');\n"
       "export * from './lib';\n"},
      {"web/util.ts", "export function a() {}\n"},
      {"web/lib.js", "module.exports = {}\n"},
      {"c/a.c", "#include \"inc/x.h\"\n#include <stdio.h>\nint main(void) { return 0; }\n"},
      {"c/inc/x.h", "int x(void);\n"},
      {"src/main.rs", "mod foo;\nuse crate::foo::Bar;\nfn main() {}\n"},
      {"src/foo.rs", "pub struct Bar;\n"},
      {"rb/a.rb", "require_relative 'b'\nrequire 'json'\n"},
      {"rb/b.rb", "class B\nend\n"},
      {"main.go", "package main\nimport (\n\t\"fmt\"\n\t\"example.com/m/internal/util\"\n)\n"},
      {"internal/util/u.go", "package util\n"},
      {"java/App.java", "import java.util.List;\nimport com.acme.Widget;\nclass App {}\n"},
      {"java/Widget.java", "class Widget {}\n"},
      {"cs/P.cs", "using System;\nusing Acme.Helpers;\nclass P {}\n"},
      {"cs/Helpers.cs", "class Helpers {}\n"},
  });
  // Fills in the `resolved` lists in place; the alias and binding tables further down are built
  // from the same records afterwards.
  resolve_imports(results);
  using V = std::vector<Import>;
  // local_intent and resolution are separate facts: "import tools as t" reaches tools.py yet has
  // no local intent, while the two relative forms have it. Importing from a package resolves to
  // its __init__.py.
  EXPECT_EQ(imports_of(results, "app/main.py"),
            (V{{"from . import util", {"app/util.py"}, true},
               {"from .pkg import thing", {"app/pkg/__init__.py"}, true},
               {"import tools as t", {"tools.py"}, false}}));
  // './util' has no extension and is found as a TypeScript file from a JavaScript one. The require
  // call and the re-export both reach lib.js, each with its own import record.
  EXPECT_EQ(imports_of(results, "web/app.js"),
            (V{{"import React, { a as b } from './util';", {"web/util.ts"}, true},
               {"{ x } = require('./lib')", {"web/lib.js"}, true},
               {"export * from './lib';", {"web/lib.js"}, true}}));
  EXPECT_EQ(imports_of(results, "c/a.c"),
            (V{{"#include \"inc/x.h\"", {"c/inc/x.h"}, true}, {"#include <stdio.h>", {}, false}}));
  // The Rust imports are told apart by their source text, so the test does not depend on their
  // order. "use crate::foo::Bar" keeps its local intent even though it resolves to no file; only
  // the mod line reaches src/foo.rs.
  auto rust = imports_of(results, "src/main.rs");
  ASSERT_EQ(rust.size(), 2u);
  for (const Import& i : rust) {
    EXPECT_TRUE(i.local_intent) << i;
    EXPECT_EQ(i.resolved, i.source == "mod foo;" ? Ids{"src/foo.rs"} : Ids{}) << i;
  }
  EXPECT_EQ(imports_of(results, "rb/a.rb"),
            (V{{"require_relative 'b'", {"rb/b.rb"}, true}, {"require 'json'", {}, false}}));
  // The standard package resolves to nothing. The second import names a package directory,
  // internal/util, and resolves to the source file inside it.
  auto go = imports_of(results, "main.go");
  ASSERT_EQ(go.size(), 2u);
  EXPECT_EQ(go[0].resolved, Ids{});
  EXPECT_EQ(go[1].resolved, Ids{"internal/util/u.go"});
  // The Java and C# imports name packages that the folders do not spell out, and still reach the
  // file called after their last segment. Index 1 skips the platform import that comes first.
  EXPECT_EQ(imports_of(results, "java/App.java")[1].resolved, Ids{"java/Widget.java"});
  EXPECT_EQ(imports_of(results, "cs/P.cs")[1].resolved, Ids{"cs/Helpers.cs"});

  // An alias maps a local name to a whole file: the renamed Python module, the default import of
  // the script, and the Rust mod name.
  ModuleAliases aliases = build_module_aliases(results);
  EXPECT_EQ(*aliases.find("app/main.py")->find("t"), "tools.py");
  EXPECT_EQ(*aliases.find("web/app.js")->find("React"), "web/util.ts");
  EXPECT_EQ(*aliases.find("src/main.rs")->find("foo"), "src/foo.rs");
  NameBindings names = build_name_bindings(results);
  // A binding keeps the name used in the exporting file, so local "b" leads to "a" in util.ts.
  EXPECT_EQ(names.find("web/app.js")->find("b")->name, "a");
  EXPECT_EQ(names.find("web/app.js")->find("x")->path, "web/lib.js");
  // A submodule imported by name is bound to its own file, not to the package it was imported
  // from.
  EXPECT_EQ(names.find("app/main.py")->find("util")->path, "app/util.py");
}

TEST(FixtureTrees, SymbolTablesAndAncestry) {
  core::List results = analyze_tree({
      {"cpp/owner.hpp", "class Owner {\n public:\n  void m();\n};\n"},
      {"cpp/owner.cpp",
       "#include \"owner.hpp\"\nvoid Owner::m() {}\nstatic int helper() { return 0; }\n"},
      {"py/models.py", "class Base:\n    def run(self):\n        pass\n"},
      {"py/views.py", "from .models import Base as B\n\nclass View(B):\n    pass\n"},
      {"py/self_named.py", "from .models import Base\n\nclass Base(Base):\n    pass\n"},
      {"rs/point.rs", "pub struct Point { x: i32 }\n"},
      {"rs/ops.rs", "impl Point {\n    pub fn norm(&self) -> i32 { 0 }\n}\n"},
      {"rb/w1.rb", "class Widget\n  def a; end\nend\n"},
      {"rb/w2.rb", "class Widget\n  def b; end\nend\n"},
  });
  // Comes before the tables because the base classes in views.py and self_named.py are known
  // through their imports.
  resolve_imports(results);
  SymbolIndexes t = build_symbol_indexes(results);
  // The method is declared in the header and defined in the source file. The definition's node
  // must name the header's class as its owner, and the member table must lead from that class to
  // the definition.
  const std::string def_id = "cpp/owner.cpp::Owner::m#Method0";
  ASSERT_TRUE(t.nodes.contains(def_id));
  // value_or turns a node without an owner into a plain mismatch instead of an exception.
  EXPECT_EQ(t.nodes.find(def_id)->value_or(""), "cpp/owner.hpp::Owner#Class");
  EXPECT_EQ(*t.members.find(StrPairView{"cpp/owner.hpp::Owner#Class", "m"}), def_id);
  EXPECT_TRUE(t.static_ids.contains("cpp/owner.cpp::helper#Function0"));

  ClassAncestry a =
      build_class_ancestry(results, t.top_level_classes, build_name_bindings(results));
  // A class without recorded bases gives an empty list, so a missing link shows up as a readable
  // difference.
  auto bases = [&](std::string_view id) {
    const std::vector<std::string>* b = a.class_bases.find(id);
    return b ? *b : Ids{};
  };
  // View names its base by the alias B, so the link depends on the binding back to Base.
  EXPECT_EQ(bases("py/views.py::View#Class"), Ids{"py/models.py::Base#Class"});
  // The class has the same name as its base. The base must be the imported class, since linking it
  // to itself would make the chain circular.
  EXPECT_EQ(bases("py/self_named.py::Base#Class"), Ids{"py/models.py::Base#Class"});
  // An impl block in one file is linked to the struct in another, though ops.rs imports nothing.
  EXPECT_EQ(bases("rs/ops.rs::Point#Impl"), Ids{"rs/point.rs::Point#Struct"});
  // The second opening of a Ruby class has the first one as its base, which joins their methods.
  EXPECT_EQ(bases("rb/w2.rb::Widget#Class"), Ids{"rb/w1.rb::Widget#Class"});
  EXPECT_EQ(a.merged_links.size(), 4u);
  // View defines no run, so the search has to climb to Base in the other file.
  EXPECT_EQ(resolve_on_class_chain("py/views.py::View#Class", "run", a.class_bases, t.members),
            "py/models.py::Base#Class.run#Method");
  // This search starts at the first opening, which defines only a, and must still find b in the
  // second. The bases checked above lead from w2 to w1, so this covers the opposite direction.
  EXPECT_EQ(resolve_on_class_chain("rb/w1.rb::Widget#Class", "b", a.class_bases, t.members),
            "rb/w2.rb::Widget#Class.b#Method");
}

}  // namespace
}  // namespace strelka2
