/*
 * Checks import resolution on small trees of path strings, by language first, then for reruns,
 * prebuilt maps, stems and malformed records. check_tree does the shared work: it builds the
 * importing record and bare records for the other files, resolves them together, and compares each
 * statement's paths and intent with an Expect row. The rows also cover names that must stay
 * unresolved.
 */
#include "strelka2/resolve/import_resolution.h"

#include <gtest/gtest.h>

#include "strelka2/resolve/record_access.h"
#include "strelka2/resolve/test_records.h"

namespace strelka2 {
namespace {

using namespace test_records;
using Paths = std::vector<std::string>;

// `resolved` is compared as a whole, so its paths must be listed in sorted order.
struct Expect {
  const char* source;
  Paths resolved;
  bool local_intent;
};

// Resolves the imports of one file (`path`, `language`) among `others` (analysed files
// without imports) and checks each statement.
void check_tree(const char* path, const char* language, const Paths& others,
                const std::vector<Expect>& expects) {
  core::List results;
  core::List imps;
  for (const Expect& e : expects) imps.push_back(import_record(e.source));
  Value r = record(path, language);
  r.as_dict().set("imports", Value::new_list(std::move(imps)));
  // `r` is read again after the run, so the pushed copy has to share its dictionary for the
  // results to show up there.
  results.push_back(r);
  // The language given here does not affect the outcome, as the maps are built from paths alone.
  for (const std::string& p : others) results.push_back(record(p, "python"));
  resolve_imports(results);
  for (size_t i = 0; i < expects.size(); ++i) {
    EXPECT_EQ(resolved_of(r, i), expects[i].resolved) << path << ": " << expects[i].source;
    EXPECT_EQ(intent_of(r, i), expects[i].local_intent) << path << ": " << expects[i].source;
  }
}

// Four dots from app/main.py reach past the root and still find top.py. `import os.path` stays
// empty despite os.py and path.py, because the dotted form needs an os package with an
// __init__.py.
TEST(ImportResolution, Python) {
  check_tree("app/main.py", "python",
             {"app/util.py", "app/pkg.py", "app/pkg/__init__.py", "tools.py", "top.py", "os.py",
              "path.py"},
             {
                 {"from . import util", {"app/util.py"}, true},
                 {"from .pkg import thing", {"app/pkg.py", "app/pkg/__init__.py"}, true},
                 {"from .. import top", {"top.py"}, true},
                 {"from .... import top", {"top.py"}, true},
                 {"from . import *", {}, true},
                 {"import tools", {"tools.py"}, false},
                 {"import os.path", {}, false},
                 {"from tools import *", {"tools.py"}, false},
             });
  // At the root the package join is "./__init__.py", which never matches.
  check_tree("main.py", "python", {"__init__.py", "util.py"},
             {{"from . import util", {"util.py"}, true}, {"from . import x", {}, true}});
}

// ./util takes util.py over util.js since .py heads the extension list, while ./util.js hits its
// exact path first.
TEST(ImportResolution, JavaScriptFamily) {
  check_tree("web/src/app.js", "javascript",
             {"web/src/util.py", "web/src/util.js", "web/src/comp/index.tsx", "web/src/mod.ts",
              "web/lib.ts"},
             {
                 {"import u from './util'", {"web/src/util.py"}, true},
                 {"import C from './comp'", {"web/src/comp/index.tsx"}, true},
                 {"import m from './mod.js'", {"web/src/mod.ts"}, true},
                 {"import l from '../lib'", {"web/lib.ts"}, true},
                 {"import React from 'react'", {}, false},
                 {"import x from './missing'", {}, true},
                 {"const { a } = require('./util.js')", {"web/src/util.js"}, true},
             });
}

// z.h exists in two directories, so its name settles nothing; y.h exists once, so even "sub/y.h"
// leads to lib/y.h. Intent follows the quotes, not the hit.
TEST(ImportResolution, CAndCpp) {
  const Paths tree = {"c/inc/x.h", "lib/y.h", "d1/z.h", "d2/z.h", "c/w.h"};
  check_tree("c/a.c", "c", tree,
             {
                 {"#include \"inc/x.h\"", {"c/inc/x.h"}, true},
                 {"#include <y.h>", {"lib/y.h"}, false},
                 {"#include <z.h>", {}, false},
                 {"#include \"w.h\"", {"c/w.h"}, true},
                 {"#include \"sub/y.h\"", {"lib/y.h"}, true},
                 {"#include <nothing.h>", {}, false},
             });
  check_tree("src/a.cpp", "cpp", tree, {{"#include \"../lib/y.h\"", {"lib/y.h"}, true}});
}

// foo.rs beats foo/mod.rs when both exist. The `use` lines expect no paths and differ in intent
// alone: crate and self give true, serde false.
TEST(ImportResolution, Rust) {
  check_tree("src/lib.rs", "rust", {"src/foo.rs", "src/foo/mod.rs"},
             {{"mod foo;", {"src/foo.rs"}, true},
              {"use crate::foo::bar;", {}, true},
              {"pub(crate) use self::foo::X;", {}, true},
              {"use serde::Serialize;", {}, false},
              {"mod absent;", {}, true}});
  check_tree("src/lib.rs", "rust", {"src/foo/mod.rs"}, {{"mod foo;", {"src/foo/mod.rs"}, true}});
  // From src/foo.rs the directory src/foo is searched before src, so the nested inner.rs wins; the
  // next case lacks it and reaches the sibling.
  check_tree("src/foo.rs", "rust", {"src/foo/inner.rs", "src/inner.rs"},
             {{"mod inner;", {"src/foo/inner.rs"}, true}});
  check_tree("src/foo.rs", "rust", {"src/inner.rs"}, {{"mod inner;", {"src/inner.rs"}, true}});
}

// json.rb is in the tree, yet a plain `require` must not reach it.
TEST(ImportResolution, Ruby) {
  check_tree("rb/a.rb", "ruby", {"rb/b.rb", "json.rb", "rb/lib/c.rb"},
             {{"require_relative 'b'", {"rb/b.rb"}, true},
              {"require_relative './lib/c'", {"rb/lib/c.rb"}, true},
              {"require 'json'", {}, false}});
}

// The second import also ends in internal/util, but the longer run go/internal/util is found first
// and ends the search. In the grouped form os has no directory and adds nothing.
TEST(ImportResolution, Go) {
  check_tree("cmd/main.go", "go",
             {"internal/util/u.go", "internal/util/v.py", "go/internal/util/w.go", "fmt/x.go"},
             {{"import \"example.com/m/internal/util\"",
               {"internal/util/u.go", "internal/util/v.py"},
               false},
              {"import \"example.com/go/internal/util\"", {"go/internal/util/w.go"}, false},
              {"import \"fmt\"", {"fmt/x.go"}, false},
              {"import (\n\t\"fmt\"\n\t\"os\"\n)", {"fmt/x.go"}, false}});
}

// Widget is matched by stem with its package path ignored, while two Dup.java files make that stem
// ambiguous.
TEST(ImportResolution, JavaAndCsharpByUniqueStem) {
  check_tree("src/App.java", "java", {"src/model/Widget.java", "a/Dup.java", "b/Dup.java"},
             {{"import com.acme.model.Widget;", {"src/model/Widget.java"}, false},
              {"import com.acme.Dup;", {}, false},
              {"import com.acme.model.*;", {}, false}});
  check_tree("App.cs", "csharp", {"Lib/Helpers.cs"},
             {{"using Acme.Helpers;", {"Lib/Helpers.cs"}, false}});
}

TEST(ImportResolution, RerunningGivesTheSameRecords) {
  core::List results{record("app/main.py", "python", {"from . import util", "import os"}),
                     record("app/util.py", "python")};
  resolve_imports(results);
  // A deep copy is needed: a plain one would share the records the second run rewrites, and the
  // comparison would prove nothing.
  Value first = results[0].deep_copy();
  resolve_imports(results);
  EXPECT_EQ(results[0], first);
  // The two keys follow the import record's own keys.
  const core::Dict& d = import_of(results[0], 0).as_dict();
  std::vector<std::string> keys;
  for (const auto& kv : d) keys.push_back(kv.first);
  EXPECT_EQ(keys, (Paths{"source", "is_wildcard", "resolved", "local_intent"}));
}

TEST(ImportResolution, OneFileAgainstMapsBuiltElsewhere) {
  core::List results{record("a/x.py", "python", {"from . import y"}), record("a/y.py", "python")};
  ImportPathMaps maps = build_import_path_maps(results);
  EXPECT_EQ(*maps.stem_paths("y"), Paths{"a/y.py"});
  EXPECT_EQ(*maps.dir_paths("a"), (Paths{"a/x.py", "a/y.py"}));
  resolve_imports_one(results[0], maps);
  EXPECT_EQ(resolved_of(results[0], 0), Paths{"a/y.py"});
}

// In "..a" the last dot is at 1 and the first other character at 2, so nothing is cut.
TEST(ImportResolution, StemsAndDirectories) {
  EXPECT_EQ(import_stem("a/b.tar.gz"), "b.tar");
  EXPECT_EQ(import_stem(".bashrc"), ".bashrc");
  EXPECT_EQ(import_stem("x/..a"), "..a");
  EXPECT_EQ(import_stem("x/.a.b"), ".a");
  EXPECT_EQ(import_stem("Makefile"), "Makefile");
  EXPECT_EQ(import_dir("a/b/c.py"), "a/b");
  EXPECT_EQ(import_dir("c.py"), "");
}

// The record has a path and a language, so the maps build and the first key found missing is
// `imports`.
TEST(ImportResolution, MalformedRecordsReportTheKey) {
  core::List results{Value::new_dict({{"path", Value("a.py")}, {"language", Value("python")}})};
  try {
    resolve_imports(results);
    FAIL() << "no error";
  } catch (const RecordError& e) {
    EXPECT_EQ(e.kind(), RecordError::Kind::missing_key);
    EXPECT_EQ(e.key(), "imports");
  }
}

}  // namespace
}  // namespace strelka2
