// Small trees in which a called name is in scope without being a project definition: a
// local or parameter of the caller, a built-in name, a name an outside import binds; and
// the absolute Python imports that only importable modules answer. Every call is followed
// through the call-edge and external-calls passes to where it ends.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/uid_tags.h"
#include "strelka2/driver/external_calls.h"
#include "strelka2/resolve/call_edges.h"
#include "strelka2/resolve/import_resolution.h"
#include "strelka2/structure/analyze_file.h"

namespace strelka2 {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

core::List analyzed(const Files& files) {
  core::List out;
  for (const auto& [path, source] : files) {
    FileAnalysis a = analyze_source(path, source, path);
    EXPECT_FALSE(a.error) << path << ": " << (a.error ? a.error->message : "");
    out.push_back(a.record);
  }
  resolve_imports(out);
  return out;
}

// Each call of `file`, in call-list order: "line callee -> target" when it became an edge,
// else "line callee: " and its external-calls reason ("external" when it has none).
Lines outcomes(const Files& files, std::string_view file) {
  core::List results = analyzed(files);
  struct Call {
    std::string caller, callee;
    int64_t line;
  };
  std::vector<Call> calls;
  for (const core::Value& r : results) {
    if (r.get("path")->as_str() != file) continue;
    for (const core::Value& c : r.get("calls")->as_list())
      calls.push_back(
          {c.get("caller")->as_str(), c.get("callee")->as_str(), c.get("line")->as_int()});
  }
  std::map<std::pair<std::string, int64_t>, std::string> target;
  const core::Value edges = resolve_call_edges(results);
  for (const core::Value& e : edges.as_list())
    for (const core::Value& s : e.get("sites")->as_list())
      target[{e.get("caller")->as_str(), s.get("line")->as_int()}] = e.get("callee")->as_str();
  const core::Value external = build_external_calls(results).table;

  Lines out;
  const std::string prefix = std::string(file) + "::";
  for (const Call& c : calls) {
    std::string line = std::to_string(c.line) + " " + c.callee;
    auto hit = target.find({prefix + c.caller, c.line});
    if (hit != target.end()) {
      out.push_back(line + " -> " + core::strip_uid_tags(hit->second));
      continue;
    }
    std::string why = "absent";
    if (const core::Value* entries = external.get(prefix + c.caller))
      for (const core::Value& entry : entries->as_list())
        if (entry.get("name")->as_str() == c.callee) {
          const core::Value* reason = entry.get("reason");
          why = reason ? reason->as_str() : "external";
        }
    out.push_back(line + ": " + why);
  }
  return out;
}

TEST(CallEvidence, ANameTheCallerBindsIsItsOwn) {
  const Files py = {
      {"util.py", "def helper():\n    pass\n\ndef cb():\n    pass\n\ndef eq(a, b):\n    pass\n"},
      {"app.py",
       "from util import eq\n"
       "\n"
       "def run(cb):\n"
       "    cb()\n"
       "    helper = make()\n"
       "    helper()\n"
       "    eq = self.assertEqual\n"
       "    eq(1, 2)\n"
       "    def inner():\n"
       "        pass\n"
       "    inner()\n"
       "\n"
       "def other():\n"
       "    helper()\n"
       "    cb()\n"
       "    eq(3, 4)\n"},
  };
  EXPECT_EQ(outcomes(py, "app.py"), (Lines{
                                        "4 cb: untyped_local",
                                        "5 make: external",
                                        "6 helper: untyped_local",
                                        "8 eq: untyped_local",
                                        "11 inner -> app.py::run.inner",
                                        "14 helper -> util.py::helper",
                                        "15 cb -> util.py::cb",
                                        "16 eq -> util.py::eq",
                                    }));

  const Files js = {
      {"lib.js", "function helper() {}\nfunction cb() {}\n"},
      {"app.js",
       "function run(cb) {\n"
       "  cb();\n"
       "  const helper = make();\n"
       "  helper();\n"
       "}\n"
       "function other() {\n"
       "  helper();\n"
       "  cb();\n"
       "}\n"},
  };
  EXPECT_EQ(outcomes(js, "app.js"), (Lines{
                                        "2 cb: untyped_local",
                                        "3 make: external",
                                        "4 helper: untyped_local",
                                        "7 helper -> lib.js::helper",
                                        "8 cb -> lib.js::cb",
                                    }));
}

TEST(CallEvidence, AModuleLevelBindingLeavesTheModulesOwnDefinition) {
  const Files py = {
      {"util.py", "def show():\n    pass\n"},
      {"app.py", "def own():\n    pass\n\nown = wrap(own)\nown()\nshow = wrap(1)\nshow()\n"},
  };
  EXPECT_EQ(outcomes(py, "app.py"), (Lines{
                                        "4 wrap: external",
                                        "5 own -> app.py::own",
                                        "6 wrap: external",
                                        "7 show: untyped_local",
                                    }));
}

TEST(CallEvidence, BuiltInNamesStayBuiltIn) {
  const Files py = {
      {"pretty.py", "def list(x):\n    pass\n\ndef tuple(x):\n    pass\n"},
      {"own.py", "def set(x):\n    pass\n\ndef f():\n    set(1)\n"},
      {"app.py", "def f():\n    list(1)\n    set(2)\n    d = tuple(3)\n    d.count(1)\n"},
      {"named.py", "from pretty import list\n\nlist(4)\n"},
      {"star.py", "from pretty import *\n\nlist(5)\ntuple(6)\n"},
  };
  EXPECT_EQ(outcomes(py, "own.py"), (Lines{"5 set -> own.py::set"}));
  EXPECT_EQ(outcomes(py, "app.py"), (Lines{
                                        "2 list: external",
                                        "3 set: external",
                                        "4 tuple: external",
                                        "5 d.count: untyped_local",
                                    }));
  EXPECT_EQ(outcomes(py, "named.py"), (Lines{"3 list -> pretty.py::list"}));
  EXPECT_EQ(outcomes(py, "star.py"),
            (Lines{"3 list -> pretty.py::list", "4 tuple -> pretty.py::tuple"}));

  // The project's one class Set, constructed with and without a binding of the name.
  const Files js = {
      {"cmd.js", "class Set {\n  has() {}\n}\nmodule.exports = { Set };\n"},
      {"app.js", "function f() {\n  const s = new Set();\n  s.has(1);\n}\n"},
      {"imp.js",
       "const { Set } = require('./cmd');\nfunction f() {\n  const s = new Set();\n  "
       "s.has(1);\n}\n"},
  };
  EXPECT_EQ(outcomes(js, "app.js"), (Lines{"2 Set: external", "3 s.has: untyped_local"}));
  EXPECT_EQ(outcomes(js, "imp.js"), (Lines{
                                        "1 require: external",
                                        "3 Set -> cmd.js::Set",
                                        "4 s.has -> cmd.js::Set.has",
                                    }));
  const Files own = {
      {"own.js",
       "class Set {\n  add() {}\n}\nfunction f() {\n  const s = new Set();\n  s.add();\n}\n"},
      {"other.js", "class Map {}\n"},
  };
  EXPECT_EQ(outcomes(own, "own.js"), (Lines{"5 Set -> own.js::Set", "6 s.add -> own.js::Set.add"}));
}

TEST(CallEvidence, AnOutsideImportsNameIsNoProjectDefinition) {
  // A dotted absolute import never resolves, yet its module path can still be the file's.
  const Files py = {
      {"pkg/session.py", "class Session:\n    def get(self):\n        pass\n"},
      {"client.py",
       "from requests import Session\n\ndef f():\n    s = Session()\n    s.get()\n"
       "    Session.get(None)\n"},
      {"local.py",
       "from pkg.session import Session\n\ndef f():\n    s = Session()\n    s.get()\n"
       "    Session.get(None)\n"},
  };
  EXPECT_EQ(outcomes(py, "client.py"), (Lines{
                                           "4 Session: external",
                                           "5 s.get: untyped_local",
                                           "6 Session.get: external",
                                       }));
  EXPECT_EQ(outcomes(py, "local.py"), (Lines{
                                          "4 Session -> pkg/session.py::Session",
                                          "5 s.get -> pkg/session.py::Session.get",
                                          "6 Session.get -> pkg/session.py::Session.get",
                                      }));

  // A package import is outside; a path alias is no package.
  const Files js = {
      {"config.js", "class Config {\n  get(k) {}\n}\nmodule.exports = Config;\n"},
      {"npm.js",
       "const Config = require('@npmcli/config');\n"
       "class Npm {\n"
       "  constructor() {\n"
       "    this.config = new Config();\n"
       "  }\n"
       "  load() {\n"
       "    this.config.get('x');\n"
       "    Config.get('y');\n"
       "  }\n"
       "}\n"},
      {"alias.js",
       "import Config from '@/config';\n"
       "function f() {\n"
       "  const c = new Config();\n"
       "  c.get('x');\n"
       "}\n"},
  };
  EXPECT_EQ(outcomes(js, "npm.js"), (Lines{
                                        "1 require: external",
                                        "4 Config: external",
                                        "7 this.config.get: untyped_local",
                                        "8 Config.get: external",
                                    }));
  EXPECT_EQ(outcomes(js, "alias.js"), (Lines{
                                          "3 Config -> config.js::Config",
                                          "4 c.get -> config.js::Config.get",
                                      }));
  // The package's own sources kept in the tree (a workspace) are that package.
  EXPECT_EQ(outcomes({{"workspaces/config/lib/index.js", "class Config {}\n"},
                      {"npm.js", "const Config = require('@npmcli/config');\nnew Config();\n"}},
                     "npm.js"),
            (Lines{"1 require: external", "2 Config -> workspaces/config/lib/index.js::Config"}));
}

TEST(CallEvidence, AbsolutePythonImportsFindImportableModulesOnly) {
  core::List results = analyzed({
      {"app/main.py",
       "import json\nimport mylib\nimport tools\nimport sub\nimport twice\nfrom json import "
       "dumps\n"},
      {"pip/__init__.py", ""},
      {"pip/rich/__init__.py", ""},
      {"pip/rich/json.py", "def dumps(x):\n    pass\n"},
      {"mylib/__init__.py", "def go():\n    pass\n"},
      {"tools.py", ""},
      {"nested/__init__.py", ""},
      {"nested/sub/__init__.py", ""},
      {"twice.py", ""},
      {"twice/__init__.py", ""},
      {"web/tools.js", ""},
  });
  std::vector<std::pair<std::string, Lines>> got;
  for (const core::Value& r : results) {
    if (r.get("path")->as_str() != "app/main.py") continue;
    for (const core::Value& imp : r.get("imports")->as_list()) {
      Lines paths;
      for (const core::Value& p : imp.get("resolved")->as_list()) paths.push_back(p.as_str());
      got.emplace_back(imp.get("source")->as_str(), paths);
    }
  }
  using Got = std::vector<std::pair<std::string, Lines>>;
  EXPECT_EQ(got, (Got{
                     {"import json", {}},
                     {"import mylib", {"mylib/__init__.py"}},
                     {"import tools", {"tools.py"}},
                     {"import sub", {}},
                     {"import twice", {}},
                     {"from json import dumps", {}},
                 }));
  // A module of the importer's own directory, outside any package, still answers.
  EXPECT_EQ(outcomes({{"scripts/run.py", "import helpers\nhelpers.go()\n"},
                      {"scripts/helpers.py", "def go():\n    pass\n"},
                      {"lib/helpers.py", ""},
                      {"lib/__init__.py", ""}},
                     "scripts/run.py"),
            (Lines{"2 helpers.go -> scripts/helpers.py::go"}));
}

}  // namespace
}  // namespace strelka2
