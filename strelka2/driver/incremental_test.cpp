#include "strelka2/driver/incremental.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/json.h"
#include "strelka2/driver/artifact.h"
#include "strelka2/driver/classify.h"
#include "strelka2/driver/file_system.h"
#include "strelka2/driver/incremental_test_tree.h"
#include "strelka2/driver/map_driver.h"
#include "strelka2/driver/map_passes.h"
#include "strelka2/driver/walk.h"
#include "strelka2/resolve/record_access.h"
#include "strelka2/structure/analyze_file.h"

namespace strelka2 {
namespace {

namespace fs = std::filesystem;
using core::Value;

std::string json_of(const Value& v) { return core::json_dumps(v, core::JsonOptions::compact()); }

// The batch driver's artifact without the inventory keys, which the update leaves to its
// caller.
std::string batch_core_json(const std::string& root) {
  Value a = analyze_directory(root);
  for (const char* key : {"other_files", "unindexed", "unindexed_total", "skipped_dirs"})
    a.as_dict().erase(key);
  return json_of(a);
}

// A project on disk with the caller's side of the update: a parse cache of pristine
// records, re-parsed only for the files a step touched, as the agent's re-analysis does.
class Project {
 public:
  Project() {
    std::string tmpl = (fs::temp_directory_path() / "tolvar-incremental-XXXXXX").string();
    root_ = resolve_path(mkdtemp(tmpl.data()));
  }
  ~Project() { fs::remove_all(root_); }

  const std::string& root() const { return root_; }

  void write(const std::string& rel, const std::string& text) {
    fs::path p = fs::path(root_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    dirty_.insert(root_ + "/" + rel);
  }
  void remove(const std::string& rel) {
    fs::remove(fs::path(root_) / rel);
    dirty_.insert(root_ + "/" + rel);
  }

  // One update: the walk, fresh parses of the touched files, then the apply.
  Value apply(ApplyReport* report = nullptr) {
    std::vector<std::string> ordered;
    TextSet changed, deleted, seen;
    for (const std::string& path : iter_files(root_)) {
      seen.insert(path);
      if (dirty_.contains(path) || !cache_.contains(path)) {
        Classification c = classify_and_analyze(path, root_);
        if (c.status != STATUS_OK) {
          if (cache_.erase(path)) deleted.insert(path);
          continue;
        }
        cache_.set(path, c.payload);
        changed.insert(path);
      }
      if (cache_.contains(path)) ordered.push_back(path);
    }
    std::vector<std::string> gone;
    for (const auto& [key, _] : cache_)
      if (!seen.contains(key)) gone.push_back(key);
    for (const std::string& key : gone) {
      cache_.erase(key);
      deleted.insert(key);
    }
    dirty_.clear();
    return incremental_apply(state_, ordered, cache_, changed, deleted, root_, report);
  }

  IncrementalState& state() { return state_; }
  const core::Dict& cache() const { return cache_; }

 private:
  std::string root_;
  core::Dict cache_;  // cache key -> pristine record
  TextSet dirty_;
  IncrementalState state_;
};

void write_tree(Project& p, const test_tree::Tree& tree) {
  for (const auto& [path, src] : tree.files) p.write(path, test_tree::render(path, src));
}

// Random edits on one tree, comparing the update with a batch run after every step.
// Earlier artifacts must survive later steps unchanged (nothing shared and then mutated).
void run_random_edits(unsigned seed, const std::vector<std::string>& langs, int steps) {
  test_tree::Tree tree(seed, langs);
  tree.populate();
  Project p;
  write_tree(p, tree);
  const std::string label = "seed " + std::to_string(seed) + " (" +
                            (langs.empty() ? std::string("every language") : langs[0]) + ")";
  Value previous = p.apply();
  std::string previous_json = json_of(previous);
  ASSERT_EQ(previous_json, batch_core_json(p.root())) << label << ", cold start";
  for (int step = 0; step < steps; ++step) {
    std::string what;
    for (const std::string& path : tree.random_edit(&what)) {
      auto it = tree.files.find(path);
      if (it == tree.files.end())
        p.remove(path);
      else
        p.write(path, test_tree::render(path, it->second));
    }
    Value now = p.apply();
    const std::string now_json = json_of(now);
    ASSERT_EQ(now_json, batch_core_json(p.root())) << label << ", step " << step << ": " << what;
    ASSERT_EQ(json_of(previous), previous_json)
        << label << ": an earlier artifact changed at step " << step;
    previous = now;
    previous_json = now_json;
  }
}

// The central promise: after any sequence of changes, additions and deletions, the
// update's artifact is the batch artifact, byte for byte. Trees of one language make
// the chains inside a language likely; a tree of every language mixes cohorts with the
// rest.
TEST(IncrementalApply, RandomEditsMatchBatchInEveryLanguage) {
  for (const test_tree::LangLayout& l : test_tree::layouts())
    for (unsigned seed : {11u, 12u, 13u}) {
      run_random_edits(seed, {l.lang}, 50);
      if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(IncrementalApply, RandomEditsMatchBatchOnAMixedTree) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    run_random_edits(seed, {}, 50);
    if (testing::Test::HasFatalFailure()) return;
  }
}

// Trees whose calls turn on a header's static function, an overload's arity, a class
// nested in its caller, a loop or closure name, a literal receiver, two imports of one
// name, a re-export, a dotted module path or base. Random renames, removals and copies
// keep the update equal to a batch run.
TEST(IncrementalApply, ResolutionRuleFixturesUnderRandomEditsMatchBatch) {
  std::map<std::string, std::string> live = {
      {"c/sub.h", "static inline int sub_retain(int x) { return x + 1; }\n"},
      {"c/mid.h", "#include \"sub.h\"\n"},
      {"c/parser.c", "#include \"mid.h\"\nint parse(void) { return sub_retain(1); }\n"},
      {"c/other.c", "int other(void) { return sub_retain(2); }\n"},
      {"java/Objs.java",
       "class Objs {\n  static int req(int o) { return o; }\n"
       "  static int req(int o, String m) { return o; }\n}\n"},
      {"java/Use.java",
       "class Use {\n  void go() {\n    Objs.req(1);\n    Objs.req(1, \"m\");\n"
       "    \"JP\".equals(null);\n  }\n}\n"},
      {"cs/Fmt.cs",
       "class Fmt {\n  public static void Put(int n) {}\n  public static void Put(int n, int m) "
       "{}\n}\n"
       "class Use {\n  void Go() {\n    Fmt.Put(1);\n    Fmt.Put(1, 2);\n  }\n}\n"},
      {"py/util.py",
       "class Local:\n    pass\n\ndef func():\n    pass\n\ndef cb():\n    pass\n\n"
       "def isalnum(c):\n    pass\n"},
      {"py/app.py",
       "from .util import func\n\ndef run(hooks, cb):\n    class Local:\n        pass\n"
       "    Local()\n    for func in hooks:\n        func()\n    def inner():\n        cb()\n"
       "    'x'.isalnum()\n    isalnum('y')\n"},
      {"py/posixpath.py", "def split(p):\n    pass\n"},
      {"py/ntpath.py", "def split(p):\n    pass\n"},
      {"py/osmod.py",
       "import sys\nif sys.platform == 'win32':\n    from . import ntpath as path\nelse:\n"
       "    from . import posixpath as path\n\ndef makedirs(p):\n    path.split(p)\n"},
      {"py/dt.py", "class time:\n    def isoformat(self):\n        pass\n"},
      {"py/test_dt.py",
       "from .dt import time\n\ndef check():\n    t = time(1)\n    t.isoformat()\n\n"
       "def sleepy():\n    import clock as time\n    time.sleep(1)\n"},
      // Names reached through imports: re-exports, dotted module paths, a dotted base.
      {"top/__init__.py", "from .report import render\nfrom .queues import *\n"},
      {"top/report.py", "def render(x):\n    pass\n"},
      {"top/queues.py", "class Queue:\n    def put(self, x):\n        pass\n"},
      {"top/case.py", "class TestCase:\n    def check(self):\n        pass\n"},
      {"top/sub/__init__.py", "from ..case import TestCase\n"},
      {"use.py",
       "from top import render\nimport top\nimport top.sub\nimport top.report as rep\n\n"
       "class T(top.sub.TestCase):\n    def test(self):\n        self.check()\n"
       "        super().check()\n\ndef go():\n    render(1)\n    rep.render(2)\n"
       "    q = top.Queue()\n    q.put(1)\n"},
      {"web/lib.js", "export function helper() { return 1; }\n"},
      {"web/index.js", "export { helper as aid } from './lib';\nexport * from './more';\n"},
      {"web/more.js", "export function extra() { return 2; }\n"},
      {"web/app.js", "import { aid, extra } from './index';\naid();\nextra();\n"},
  };
  const std::vector<std::string> names = {
      "sub_retain", "mid",    "req",      "Put",   "Local",     "func",   "cb",
      "isalnum",    "split",  "ntpath",   "time",  "isoformat", "render", "report",
      "Queue",      "queues", "TestCase", "check", "helper",    "more",   "extra"};
  Project p;
  for (const auto& [path, text] : live) p.write(path, text);
  ASSERT_EQ(json_of(p.apply()), batch_core_json(p.root())) << "cold start";
  std::mt19937 rng(30);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  std::map<std::string, std::string> removed;
  for (int step = 0; step < 80; ++step) {
    std::string what;
    const double op = static_cast<double>(rng() % 100) / 100;
    auto it = std::next(live.begin(), static_cast<long>(pick(live.size())));
    if (op < 0.12 && !removed.empty()) {
      auto back = std::next(removed.begin(), static_cast<long>(pick(removed.size())));
      what = "restore " + back->first;
      p.write(back->first, back->second);
      live.insert(*back);
      removed.erase(back);
    } else if (op < 0.22 && live.size() > 1) {
      what = "remove " + it->first;
      p.remove(it->first);
      removed.insert(*it);
      live.erase(it);
    } else if (op < 0.4 && (live.count("java/Objs.java") || live.count("cs/Fmt.cs"))) {
      // An overload gains or loses a parameter: the calls that fit it move.
      const bool java = live.count("java/Objs.java") && (!live.count("cs/Fmt.cs") || pick(2));
      auto& [path, text] = *live.find(java ? "java/Objs.java" : "cs/Fmt.cs");
      const std::string one = path.ends_with(".java") ? "String m)" : "int m)";
      const std::string two = path.ends_with(".java") ? "String m, int z)" : "int m, int z)";
      const size_t at = text.find(two);
      if (at != std::string::npos)
        text.replace(at, two.size(), one);
      else if (size_t at1 = text.find(one); at1 != std::string::npos)
        text.replace(at1, one.size(), two);
      what = "arity in " + path;
      p.write(path, text);
    } else if (op < 0.48) {
      std::string copy = it->first;
      copy.insert(copy.rfind('.'), "_copy" + std::to_string(step));
      what = "copy " + it->first;
      p.write(copy, it->second);
      live[copy] = it->second;
    } else {
      // A definition or a use moves: a name gains a suffix, or loses it again.
      const std::string& name = names[pick(names.size())];
      std::string& text = it->second;
      const bool back = text.find(name + "2") != std::string::npos;
      const std::string from = back ? name + "2" : name, to = back ? name : name + "2";
      for (size_t at = text.find(from); at != std::string::npos;
           at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
      what = "rename " + from + " in " + it->first;
      p.write(it->first, text);
    }
    ASSERT_EQ(json_of(p.apply()), batch_core_json(p.root())) << "step " << step << ": " << what;
  }
}

// A package's `__init__.py` that changes what it passes on moves the calls of the files
// importing it, and of the files importing those, though no name it defines changed.
TEST(IncrementalApply, AReexportChangeReachesTheImportersOfItsImporters) {
  Project p;
  p.write("pkg/__init__.py", "from .report import render\n");
  p.write("pkg/report.py", "def render(x):\n    pass\n");
  p.write("pkg/other.py", "def render(x):\n    pass\n");
  p.write("mid.py", "from pkg import render\n");
  p.write("use.py", "from mid import render\n\ndef go():\n    render(1)\n");
  p.write("far.py", "def alone():\n    pass\n");
  ASSERT_EQ(json_of(p.apply()), batch_core_json(p.root()));
  const std::string r = p.root() + "/";
  for (const char* init : {"from .other import render\n", "x = 1\n", "from .other import *\n",
                           "from .report import render\n"}) {
    p.write("pkg/__init__.py", init);
    ApplyReport report;
    ASSERT_EQ(json_of(p.apply(&report)), batch_core_json(p.root())) << init;
    EXPECT_TRUE(report.affected.contains(r + "use.py")) << init;
    EXPECT_FALSE(report.affected.contains(r + "far.py")) << init;
  }
  // A body edit passes on nothing new.
  p.write("pkg/__init__.py", "from .report import render\n\n\n");
  ApplyReport body;
  ASSERT_EQ(json_of(p.apply(&body)), batch_core_json(p.root()));
  EXPECT_FALSE(body.affected.contains(r + "use.py"));
}

TEST(IncrementalApply, ColdStartStateAndResult) {
  Project p;
  p.write("app/models.py", "class Base:\n    def run(self):\n        pass\n");
  p.write("app/views.py",
          "from .models import Base\n\nclass View(Base):\n    def show(self):\n"
          "        self.run()\n");
  p.write("notes.txt", "not code\n");
  ApplyReport report;
  Value a = p.apply(&report);
  EXPECT_EQ(json_of(a), batch_core_json(p.root()));
  EXPECT_EQ(a.get("root")->as_str(), p.root());
  EXPECT_EQ(a.as_dict().size(), 10u);  // no inventory keys, though a file is not indexed
  EXPECT_EQ(report.affected.size(), 2u);
  EXPECT_EQ(report.imports_resolved.size(), 2u);

  const IncrementalState& s = p.state();
  for (const auto& [key, _] : p.cache()) {
    EXPECT_TRUE(s.meta.contains(key) && s.frag.contains(key) && s.post.contains(key) &&
                s.import_sig.contains(key) && s.ancestry_raw.contains(key) &&
                s.instance_frag.contains(key))
        << key;
  }
  ASSERT_TRUE(s.class_bases_prev);
  const std::vector<std::string>* bases = s.class_bases_prev->find("app/views.py::View#Class");
  ASSERT_TRUE(bases);
  EXPECT_EQ(*bases, std::vector<std::string>{"app/models.py::Base#Class"});
  // The cached pristine records keep their scaffolding; only their imports gained marks.
  const Value& views = *p.cache().find(p.root() + "/app/views.py");
  EXPECT_TRUE(views.get("calls"));
  EXPECT_TRUE(views.get("imports")->as_list()[0].get("resolved"));
  EXPECT_FALSE(s.post.at(p.root() + "/app/views.py").get("calls"));
}

TEST(IncrementalApply, AffectedSetFollowsWhatAChangeCanReach) {
  Project p;
  const std::string lib = "def helper():\n    return 1\n\ndef other():\n    return 2\n";
  p.write("lib.py", lib);
  p.write("use.py", "from lib import helper\n\ndef main():\n    helper()\n");
  p.write("far.py", "def alone():\n    print('x')\n");
  p.write("c/a.c", "int a(void) { return 0; }\n");
  p.write("c/b.c", "int b(void) { return 1; }\n");
  p.apply();
  const std::string r = p.root() + "/";

  ApplyReport nothing;
  std::string before = json_of(p.apply(&nothing));
  EXPECT_TRUE(nothing.affected.empty());
  EXPECT_TRUE(nothing.delta.empty());
  EXPECT_TRUE(nothing.imports_resolved.empty());
  EXPECT_EQ(before, batch_core_json(p.root()));

  // A body edit that keeps every name: the file alone.
  p.write("lib.py", "def helper():\n    return 3\n\ndef other():\n    return 2\n");
  ApplyReport body;
  EXPECT_EQ(json_of(p.apply(&body)), batch_core_json(p.root()));
  EXPECT_EQ(body.affected, (TextSet{r + "lib.py"}));
  EXPECT_TRUE(body.delta.empty());

  // A rename: both names enter the delta, and the file that names the old one follows.
  p.write("lib.py", "def helper2():\n    return 3\n\ndef other():\n    return 2\n");
  ApplyReport rename;
  EXPECT_EQ(json_of(p.apply(&rename)), batch_core_json(p.root()));
  EXPECT_EQ(rename.delta, (TextSet{"helper", "helper2"}));
  EXPECT_EQ(rename.affected, (TextSet{r + "lib.py", r + "use.py"}));

  // One C file: the whole C family.
  p.write("c/a.c", "int a(void) { return 5; }\n");
  ApplyReport cfam;
  EXPECT_EQ(json_of(p.apply(&cfam)), batch_core_json(p.root()));
  EXPECT_EQ(cfam.affected, (TextSet{r + "c/a.c", r + "c/b.c"}));

  // A deletion: its names enter the delta and its entries leave the state.
  p.remove("far.py");
  ApplyReport gone;
  EXPECT_EQ(json_of(p.apply(&gone)), batch_core_json(p.root()));
  EXPECT_TRUE(gone.delta.contains("alone"));
  EXPECT_EQ(gone.imports_resolved.size(), 4u);  // a membership change resolves every file
  const IncrementalState& s = p.state();
  for (bool has : {s.meta.contains(r + "far.py"), s.frag.contains(r + "far.py"),
                   s.post.contains(r + "far.py"), s.import_sig.contains(r + "far.py"),
                   s.ancestry_raw.contains(r + "far.py"), s.instance_frag.contains(r + "far.py")})
    EXPECT_FALSE(has);
}

TEST(IncrementalApply, NewFileReachesImportersThroughTheirSignature) {
  Project p;
  // A whole-module import: no token of it names what the new file defines.
  p.write("pkg/main.py", "from . import util\n\ndef run():\n    x = 1\n");
  p.write("pkg/side.py", "def side():\n    pass\n");
  p.apply();
  p.write("pkg/util.py", "def tool():\n    pass\n");
  ApplyReport report;
  EXPECT_EQ(json_of(p.apply(&report)), batch_core_json(p.root()));
  EXPECT_FALSE(report.delta.contains("util"));
  EXPECT_TRUE(report.affected.contains(p.root() + "/pkg/main.py"));
  EXPECT_FALSE(report.affected.contains(p.root() + "/pkg/side.py"));
}

TEST(IncrementalApply, BaseChangesPropagateToSubclassesInOtherFiles) {
  Project p;
  p.write("a.py", "class A:\n    def hello(self):\n        pass\n\nclass Z:\n    pass\n");
  p.write("b.py", "from a import Z\n\nclass B(Z):\n    pass\n");
  p.write("c.py", "from b import B\n\nclass C(B):\n    def go(self):\n        self.hello()\n");
  p.write("d.py", "def uses():\n    C()\n");
  p.apply();

  // B now derives from A: C's inherited `hello` resolves, and d.py, which names C, and c.py
  // are reached through the subclass walk although neither changed.
  p.write("b.py", "from a import A\n\nclass B(A):\n    pass\n");
  ApplyReport report;
  EXPECT_EQ(json_of(p.apply(&report)), batch_core_json(p.root()));
  EXPECT_TRUE(report.delta.contains("B"));
  EXPECT_TRUE(report.delta.contains("C"));
  EXPECT_TRUE(report.affected.contains(p.root() + "/c.py"));
  EXPECT_TRUE(report.affected.contains(p.root() + "/d.py"));

  // B loses its only base: no entry, and C is walked again.
  p.write("b.py", "class B:\n    pass\n");
  report = ApplyReport();
  EXPECT_EQ(json_of(p.apply(&report)), batch_core_json(p.root()));
  EXPECT_TRUE(report.affected.contains(p.root() + "/c.py"));
  EXPECT_FALSE(p.state().class_bases_prev->contains("b.py::B#Class"));
}

// Carried-over link partners: a Ruby class reopened in a second file keeps its stored
// bases (partner included) while a Python change leaves the Ruby files alone, and still
// only its declared base is an inheritance row.
TEST(IncrementalApply, CarriedOverLinkPartnersStayOutOfInheritance) {
  Project p;
  p.write("rb/base.rb", "class Base\nend\n");
  p.write("rb/w1.rb", "class Widget < Base\n  def a\n  end\nend\n");
  p.write("rb/w2.rb", "class Widget\n  def b\n  end\nend\n");
  p.write("rs/point.rs", "pub struct Point { x: i32 }\n");
  p.write("rs/ops.rs", "impl Point {\n    pub fn norm(&self) -> i32 { 0 }\n}\n");
  p.write("py/m.py", "def f():\n    pass\n");
  p.apply();
  p.write("py/m.py", "def g():\n    pass\n");
  ApplyReport report;
  Value a = p.apply(&report);
  EXPECT_EQ(json_of(a), batch_core_json(p.root()));
  EXPECT_EQ(report.affected, (TextSet{p.root() + "/py/m.py"}));
  const std::vector<std::string>* carried =
      p.state().class_bases_prev->find("rb/w1.rb::Widget#Class");
  ASSERT_TRUE(carried);
  EXPECT_EQ(*carried,
            (std::vector<std::string>{"rb/base.rb::Base#Class", "rb/w2.rb::Widget#Class"}));
  ASSERT_EQ(a.get("inheritance")->as_list().size(), 1u);
  EXPECT_EQ(json_of(a.get("inheritance")->as_list()[0]),
            R"({"subclass":"rb/w1.rb::Widget#Class","base":"rb/base.rb::Base#Class"})");
}

// A step that moves no name, import or class keeps the last step's settled ancestry; a
// base named through a module-level alias still follows the alias's right-hand side.
TEST(IncrementalApply, AnAliasedBaseFollowsItsAliasAcrossKeptSteps) {
  Project p;
  const std::string classes = "class A:\n    pass\n\nclass B:\n    pass\n\n";
  p.write("m.py", classes + "Alias = A\n\nclass C(Alias):\n    pass\n");
  p.write("n.py", "from m import C\n\nclass D(C):\n    def f(self):\n        return 1\n");
  p.apply();
  auto inheritance = [](const Value& a) { return json_of(*a.get("inheritance")); };

  p.write("n.py", "from m import C\n\nclass D(C):\n    def f(self):\n        return (1)\n");
  Value kept = p.apply();
  EXPECT_EQ(json_of(kept), batch_core_json(p.root()));
  EXPECT_NE(inheritance(kept).find(R"({"subclass":"m.py::C#Class","base":"m.py::A#Class"})"),
            std::string::npos);

  p.write("m.py", classes + "Alias = B\n\nclass C(Alias):\n    pass\n");
  Value moved = p.apply();
  EXPECT_EQ(json_of(moved), batch_core_json(p.root()));
  EXPECT_NE(inheritance(moved).find(R"({"subclass":"m.py::C#Class","base":"m.py::B#Class"})"),
            std::string::npos);
}

TEST(IncrementalApply, MissingRecordOrEntryFails) {
  IncrementalState s;
  core::Dict cache;
  EXPECT_THROW(incremental_apply(s, {"/x/a.py"}, cache, {"/x/a.py"}, {}, "/x"), RecordError);
  cache.set("/x/a.py", analyze_source("a.py", "def f():\n    g()\n", "a.py").record);
  IncrementalState fresh;
  EXPECT_NO_THROW(incremental_apply(fresh, {"/x/a.py"}, cache, {"/x/a.py"}, {}, "/x"));
  // An unaffected file without a fragment is a lookup failure.
  fresh.frag.clear();
  EXPECT_THROW(incremental_apply(fresh, {"/x/a.py"}, cache, {}, {}, "/x"), RecordError);
  // A file without meta is always affected, so its fragment is made again.
  fresh.meta.clear();
  EXPECT_NO_THROW(incremental_apply(fresh, {"/x/a.py"}, cache, {}, {}, "/x"));
  EXPECT_TRUE(fresh.frag.contains("/x/a.py"));
}

// A file that makes an import's root a module of the tree, added and then removed: the
// outside-library table follows as a batch build's does.
TEST(IncrementalApply, OutsideLibrariesFollowTheTreesModules) {
  Project p;
  p.write("app.py", "import os.path\n\ndef f():\n    return os.getcwd()\n");
  auto third_party = [](const Value& a) { return json_of(*a.get("third_party")); };
  const std::string outside = third_party(p.apply());
  EXPECT_NE(outside.find(R"j("root":"os")j"), std::string::npos);
  p.write("os.py", "def getcwdb():\n    pass\n");
  Value local = p.apply();
  EXPECT_EQ(third_party(local), "{}");
  EXPECT_EQ(json_of(local), batch_core_json(p.root()));
  p.remove("os.py");
  Value again = p.apply();
  EXPECT_EQ(third_party(again), outside);
  EXPECT_EQ(json_of(again), batch_core_json(p.root()));
}

// The thread count changes nothing: batch artifacts (inventory included) and every
// update of a random edit sequence are the same bytes with one, two and seven threads.
TEST(ThreadCounts, BatchAndUpdatesAreTheSameBytes) {
  const char* saved = std::getenv("TOLVAR_JOBS");
  const std::string restore = saved ? saved : "";
  for (unsigned seed : {5u, 6u}) {
    std::vector<std::string> first;
    for (const char* jobs : {"1", "2", "7"}) {
      setenv("TOLVAR_JOBS", jobs, 1);
      test_tree::Tree tree(seed);
      tree.populate();
      Project p;
      write_tree(p, tree);
      // The languages the model leaves out, and a file that is not indexed.
      p.write("web/index.html",
              "<html><body><div class=\"card\" id=\"main\">x</div>\n"
              "<script>function boot() { render(); }\nfunction render() {}</script>"
              "</body></html>\n");
      p.write("web/site.css", ".card { color: red; }\n#main .card:hover { color: blue; }\n");
      p.write("notes.txt", "not code\n");
      std::vector<std::string> runs;
      auto keep = [&](const Value& v) {
        std::string json = json_of(v);
        for (size_t at; (at = json.find(p.root())) != std::string::npos;)
          json.replace(at, p.root().size(), "<root>");
        runs.push_back(std::move(json));
      };
      keep(p.apply());
      keep(analyze_directory(p.root()));
      for (int step = 0; step < 12; ++step) {
        std::string what;
        for (const std::string& path : tree.random_edit(&what)) {
          auto it = tree.files.find(path);
          if (it == tree.files.end())
            p.remove(path);
          else
            p.write(path, test_tree::render(path, it->second));
        }
        keep(p.apply());
      }
      keep(analyze_directory(p.root()));
      if (first.empty()) {
        first = std::move(runs);
        continue;
      }
      ASSERT_EQ(runs.size(), first.size());
      for (size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ(runs[i], first[i]) << "seed " << seed << ", " << jobs << " threads, run " << i;
    }
  }
  if (saved)
    setenv("TOLVAR_JOBS", restore.c_str(), 1);
  else
    unsetenv("TOLVAR_JOBS");
}

// Two keys whose records name one path give the same call edges and external-call scopes
// twice: the merged row keeps the first one's place and takes the last one's sites, a scope
// the last one's calls, as the full passes do, while they are given twice, once and twice
// again.
TEST(IncrementalApply, AnEntryGivenByTwoFilesMergesAsTheFullPassesDo) {
  auto record = [](const std::string& src) { return analyze_source("a.py", src, "a.py").record; };
  auto full = [](const core::Dict& cache, const std::vector<std::string>& keys) {
    core::List records;
    for (const std::string& k : keys) records.push_back(cache.find(k)->deep_copy());
    Value results = Value::new_list(std::move(records));
    ArtifactTables tables = run_map_passes(results, PassOptions{});
    return json_of(make_artifact("/x", results, std::move(tables)));
  };
  const std::vector<std::string> keys = {"/x/a.py", "/x/b/a.py", "/x/c.py"};
  core::Dict cache;
  cache.set(keys[0], record("import numpy\n\ndef f():\n    g()\n    numpy.zeros()\n\n"
                            "def g():\n    pass\n"));
  cache.set(keys[1], record("import numpy\n\ndef f():\n    g()\n    g()\n    numpy.ones()\n\n"
                            "def g():\n    pass\n"));
  cache.set(keys[2], analyze_source("c.py", "def h():\n    pass\n", "c.py").record);
  IncrementalState s;
  ASSERT_EQ(json_of(incremental_apply(s, keys, cache, TextSet(keys.begin(), keys.end()), {}, "/x")),
            full(cache, keys));
  for (const char* src : {"def f():\n    h()\n\ndef g():\n    pass\n",
                          "import numpy\n\ndef f():\n    g()\n    numpy.eye()\n    numpy.eye()\n\n"
                          "def g():\n    g()\n"}) {
    cache.set(keys[1], record(src));
    ASSERT_EQ(json_of(incremental_apply(s, keys, cache, {keys[1]}, {}, "/x")), full(cache, keys))
        << src;
  }
}

}  // namespace
}  // namespace strelka2
