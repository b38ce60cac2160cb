/*
 * Checks call-site resolution against small invented codebases, comparing both the chosen target
 * and the ids reported as candidates. A test fills a World with modules, functions, classes,
 * bases, import bindings and typed variables, and keeps the returned ids to serve as later
 * parents, callers and expected values. World::resolve then takes the caller's file from its id,
 * draws that file's tables from the shared ones and runs one query. Tables of cases go through
 * run_cases, which repeats each lookup with reporting off. Registration order matters where an
 * index keeps the first or last entry for a name.
 */
#include "strelka2/resolve/callees.h"

#include <gtest/gtest.h>

#include "strelka2/resolve/call_edges.h"

namespace strelka2 {
namespace {

// Hand-made tables: each item is registered as the symbol indexes register it.
class World {
 public:
  // The kind decides which indexes receive the id. FN is found only through its parent, and TOP_FN
  // also by bare name across files. Both class kinds go into class_ids, and TOP_CLASS also into
  // the class index by name; neither is entered as a member of its parent.
  enum Kind { FN, TOP_FN, CLASS, TOP_CLASS };

  // Returns an id such as a.py::<module>, the parent for the file's top-level items. It has no
  // parent itself, so a climb through containers ends here.
  std::string module(const std::string& path) {
    std::string id = path + "::<module>";
    t.nodes.set(id, std::nullopt);
    return id;
  }
  // `id` is path "::" qualified name; `name` its bare name.
  std::string add(const std::string& parent, const std::string& id, const std::string& name,
                  Kind kind) {
    // The container comes from this link and not from the id's text, which is what lets a test
    // place a w.cpp id under a class in w.h.
    t.nodes.set(id, parent);
    // The key is the parent plus the bare name, with no argument count, so overloads in one class
    // share a single entry.
    if (kind == FN || kind == TOP_FN) t.members.set(StrPairView{parent, name}, id);
    // Ids from different files gather under one bare name; two entries here are what make run in
    // b.py and c.py ambiguous.
    if (kind == TOP_FN) t.top_level_by_name[name].add(id);
    if (kind == CLASS || kind == TOP_CLASS) t.class_ids.add(id);
    if (kind == TOP_CLASS) t.top_level_classes[name].add(id);
    return id;
  }
  // Takes the direct bases only; a longer chain such as Dog, Mid, Animal needs one call for each
  // link.
  void bases(const std::string& cls, std::vector<std::string> ids) {
    t.class_bases.set(cls, std::move(ids));
  }
  // Records that `file` imports `name` from the file `target` under the name `local`. Nothing
  // checks that `target` defines `name`, and the LIMIT case relies on that.
  void bind(const std::string& file, const std::string& local, const std::string& target,
            const std::string& name) {
    t.name_bindings[file].set(local, BoundName{target, name});
  }
  void alias(const std::string& file, const std::string& alias, const std::string& target) {
    t.module_aliases[file].set(alias, target);
  }
  // Adds one stretch of lines in which `var` holds an instance of the class id `type`. `scope` is
  // a function id for a local and a class id for a field. `start` is included and `end` is not;
  // nullopt leaves the stretch open. Add stretches in line order, since a field lookup takes the
  // last one.
  void typed(const std::string& scope, const std::string& var, const std::string& type,
             int64_t start, std::optional<int64_t> end) {
    t.instance_of[scope][var].push_back(TypedInterval{type, start, end});
  }

  // Equality compares candidates in order, so an expected list must follow the order in which the
  // resolver reports them: functions before classes in the mixed cases here.
  struct Outcome {
    std::string target;
    std::vector<std::string> candidates;
    bool operator==(const Outcome&) const = default;
  };
  // Runs one query with a fresh resolver, so no scratch state carries over between cases. The
  // argument count, parameters, file names and scope tables stay at their defaults, so built-in
  // names and names bound by enclosing functions play no part in these tests.
  Outcome resolve(const std::string& callee, const std::string& caller, const std::string& language,
                  std::optional<int64_t> line = std::nullopt, const core::Dict* locals = nullptr,
                  bool report = true, bool with_class_ids = true) {
    // The file is the part of the id before the first "::", so w.cpp::Widget::resize#Method0 gives
    // w.cpp although its parent lives in w.h. The query holds only a view of this string, which
    // must therefore outlive it.
    const std::string file = caller.substr(0, caller.find("::"));
    // Aliases and import bindings are per file, so the tables are assembled anew for the caller's
    // file on each lookup.
    CalleeTables tables = callee_tables(t, file);
    if (!with_class_ids) tables.class_ids = nullptr;
    std::vector<std::string_view> cands;
    CalleeQuery q;
    q.callee = callee;
    q.file_path = file;
    q.caller_id = caller;
    q.line = line;
    q.language = language;
    q.ambiguous_out = report ? &cands : nullptr;
    q.caller_locals = locals;
    // The call fills `cands` as it runs, so it must finish before the loop copies them. Copying
    // turns views into the tables into strings that stay valid when a test changes `t` afterwards.
    Outcome out{std::string(resolve_callee(q, tables)), {}};
    for (std::string_view c : cands) out.candidates.emplace_back(c);
    return out;
  }

  // Public so that a test can set what has no helper, such as static_ids, and change tables
  // between lookups.
  CallTables t;
};

using Outcome = World::Outcome;

// `note` is printed when the row fails. An empty `want` demands no target and no candidates, which
// is stricter than a call that is merely unresolved.
struct Case {
  std::string note;
  std::string callee;
  std::string caller;
  std::string language;
  Outcome want;
};

// These lookups carry no line and no caller locals; cases that depend on either call
// World::resolve directly.
void run_cases(World& w, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(w.resolve(c.callee, c.caller, c.language), c.want) << c.note;
    // Without a candidate list the target is the same and nothing is recorded.
    EXPECT_EQ(w.resolve(c.callee, c.caller, c.language, std::nullopt, nullptr, false).target,
              c.want.target)
        << c.note;
  }
}

// Names are placed so that two rungs would give different answers, and a changed order of rungs
// shows up as another target or as extra candidates.
TEST(BareNames, ContainersThenImportsThenOwnFileThenUnique) {
  World w;
  const std::string am = w.module("a.py"), bm = w.module("b.py"), cm = w.module("c.py");
  // a.py: class Shape with render; f with nested inner; top-level inner; item both fn and class.
  const std::string shape = w.add(am, "a.py::Shape#Class", "Shape", World::TOP_CLASS);
  const std::string shape_render =
      w.add(shape, "a.py::Shape#Class.render#Method", "render", World::FN);
  const std::string f = w.add(am, "a.py::f#Function", "f", World::TOP_FN);
  // Registered as FN, so it is reachable only through its container f and never enters the lookup
  // by name across files.
  const std::string nested = w.add(f, "a.py::f#Function.inner#Function", "inner", World::FN);
  w.add(am, "a.py::inner#Function", "inner", World::TOP_FN);
  // A function and a class share one name in one file. Python has a single namespace for both, so
  // neither is chosen and both are reported, while the cpp case settles on the function.
  const std::string item_fn = w.add(am, "a.py::item#Function", "item", World::TOP_FN);
  const std::string item_cls = w.add(am, "a.py::item#Class", "item", World::TOP_CLASS);
  // b.py and c.py: Config in both; helper only in b; run in both; Widget twice as a function.
  const std::string b_config = w.add(bm, "b.py::Config#Function", "Config", World::TOP_FN);
  w.add(cm, "c.py::Config#Function", "Config", World::TOP_FN);
  const std::string helper = w.add(bm, "b.py::helper#Function", "helper", World::TOP_FN);
  const std::string b_run = w.add(bm, "b.py::run#Function", "run", World::TOP_FN);
  const std::string c_run = w.add(cm, "c.py::run#Function", "run", World::TOP_FN);
  const std::string b_widget = w.add(bm, "b.py::Widget#Function", "Widget", World::TOP_FN);
  const std::string c_widget = w.add(cm, "c.py::Widget#Function", "Widget", World::TOP_FN);
  w.module("d.py");
  // Widget has three definitions: functions in b.py and c.py, and this class. The class is
  // expected with no candidates, so two competing functions must not end the search or be
  // reported.
  const std::string widget =
      w.add("d.py::<module>", "d.py::Widget#Class", "Widget", World::TOP_CLASS);
  const std::string thing_fn = w.add(bm, "b.py::thing#Function", "thing", World::TOP_FN);
  const std::string thing_cls = w.add(cm, "c.py::thing#Class", "thing", World::TOP_CLASS);
  w.bind("a.py", "Config", "b.py", "Config");
  // b.py defines no LIMIT, so the binding leads nowhere and the call must stay unresolved.
  w.bind("a.py", "LIMIT", "b.py", "LIMIT");
  // The lookup has to use the name inside b.py, helper, since nothing is defined as Alias.
  w.bind("a.py", "Alias", "b.py", "helper");

  // The render case calls from inside a method: a bare name in python does not see the members of
  // the class, so the climb must pass over Shape. Config has definitions in b.py and c.py, and
  // only the binding decides between them; run has no binding and yields both ids.
  run_cases(
      w,
      {
          {"module-level call, own file", "f", am, "python", {f, {}}},
          {"a method of the class is no bare name in python", "render", shape_render, "python", {}},
          {"nested definition beats the top-level one", "inner", f, "python", {nested, {}}},
          {"nested function calling itself", "inner", nested, "python", {nested, {}}},
          {"recursion", "f", f, "python", {f, {}}},
          {"bound name over two definitions", "Config", f, "python", {b_config, {}}},
          {"bound name the file does not define at top level", "LIMIT", f, "python", {}},
          {"bound under another local name", "Alias", f, "python", {helper, {}}},
          {"function and class in the caller's file collide",
           "item",
           f,
           "python",
           {{}, {item_fn, item_cls}}},
          {"the same in a language without a shared namespace", "item", f, "cpp", {item_fn, {}}},
          {"unique elsewhere", "helper", am, "python", {helper, {}}},
          {"two definitions elsewhere", "run", am, "python", {{}, {b_run, c_run}}},
          {"one function and one class elsewhere",
           "thing",
           am,
           "python",
           {{}, {thing_fn, thing_cls}}},
          {"one function and one class elsewhere, c++", "thing", am, "cpp", {thing_fn, {}}},
          {"a unique class beats several functions", "Widget", am, "python", {widget, {}}},
          {"nothing of the name", "print", am, "python", {}},
      });
  (void)b_widget;
  (void)c_widget;
}

// In java a bare name inside a method can mean a member of its class or of a base, unlike the
// python render case above. The C part turns to linkage, where the caller's file decides whether
// the same definition is a target.
TEST(BareNames, ImplicitThisAndOverloadsAndLinkage) {
  World w;
  const std::string am = w.module("A.java");
  const std::string animal = w.add(am, "A.java::Animal#Class", "Animal", World::TOP_CLASS);
  const std::string log = w.add(animal, "A.java::Animal#Class.log#Method0", "log", World::FN);
  w.add(animal, "A.java::Animal#Class.speak#Method0", "speak", World::FN);
  const std::string dog = w.add(am, "A.java::Dog#Class", "Dog", World::TOP_CLASS);
  const std::string bark = w.add(dog, "A.java::Dog#Class.bark#Method0", "bark", World::FN);
  // Serves as a caller and as the override: speak called from bark must stop at Dog and not go on
  // to Animal's speak.
  const std::string dog_speak = w.add(dog, "A.java::Dog#Class.speak#Method0", "speak", World::FN);
  // Overloads: the member table keeps the last one registered.
  w.add(dog, "A.java::Dog#Class.m#Method1", "m", World::FN);
  const std::string m2 = w.add(dog, "A.java::Dog#Class.m#Method2", "m", World::FN);
  w.bases(dog, {animal});
  // C: a static render in s.c, called from t.c and from s.c.
  const std::string sm = w.module("s.c"), tm = w.module("t.c");
  const std::string render = w.add(sm, "s.c::render#Function", "render", World::TOP_FN);
  // File-local linkage keeps render out of reach of t.c, where it is only a candidate despite
  // being the one definition of its name.
  w.t.static_ids.add(render);
  const std::string t_main = w.add(tm, "t.c::main#Function", "main", World::TOP_FN);
  const std::string s_main = w.add(sm, "s.c::main#Function", "main", World::TOP_FN);

  run_cases(w,
            {
                {"own method", "bark", dog_speak, "java", {bark, {}}},
                {"inherited method", "log", bark, "java", {log, {}}},
                {"override wins", "speak", bark, "java", {dog_speak, {}}},
                {"overloads: the one the member table keeps", "m", bark, "java", {m2, {}}},
                {"static function of another file", "render", t_main, "c", {{}, {render}}},
                {"static function of the caller's own file", "render", s_main, "c", {render, {}}},
            });
}

TEST(BareNames, OutOfLineMemberClimbsThroughItsClassAndItsFile) {
  World w;
  const std::string hm = w.module("w.h"), cm = w.module("w.cpp");
  const std::string widget = w.add(hm, "w.h::Widget#Class", "Widget", World::TOP_CLASS);
  const std::string draw = w.add(widget, "w.h::Widget#Class.draw#Method0", "draw", World::FN);
  const std::string header_fn = w.add(hm, "w.h::clamp#Function0", "clamp", World::TOP_FN);
  w.add(cm, "w.cpp::clamp#Function0", "clamp", World::TOP_FN);
  // The definition in w.cpp, re-parented to the class in w.h.
  const std::string resize = w.add(widget, "w.cpp::Widget::resize#Method0", "resize", World::FN);
  // The climb from resize goes to Widget, which has draw, then to the module node of w.h, which
  // has clamp. Containers are tried before the caller's own file, so the header's clamp wins over
  // the one in w.cpp.
  run_cases(w, {
                   {"member of the class", "draw", resize, "cpp", {draw, {}}},
                   {"the other file's module node is one more container",
                    "clamp",
                    resize,
                    "cpp",
                    {header_fn, {}}},
               });
}

// What super reaches depends on the language: in java the member named like the base class, in
// javascript the member called constructor, in ruby the method named like the caller.
TEST(BaseCalls, SuperAndBase) {
  World w;
  const std::string jm = w.module("Z.java");
  const std::string animal = w.add(jm, "Z.java::Animal#Class", "Animal", World::TOP_CLASS);
  const std::string animal_ctor =
      w.add(animal, "Z.java::Animal#Class.Animal#Method1", "Animal", World::FN);
  const std::string dog = w.add(jm, "Z.java::Dog#Class", "Dog", World::TOP_CLASS);
  const std::string dog_ctor = w.add(dog, "Z.java::Dog#Class.Dog#Method1", "Dog", World::FN);
  const std::string puppy = w.add(jm, "Z.java::Puppy#Class", "Puppy", World::TOP_CLASS);
  const std::string puppy_ctor =
      w.add(puppy, "Z.java::Puppy#Class.Puppy#Method0", "Puppy", World::FN);
  const std::string bare = w.add(jm, "Z.java::Bare#Class", "Bare", World::TOP_CLASS);
  const std::string bare_ctor = w.add(bare, "Z.java::Bare#Class.Bare#Method0", "Bare", World::FN);
  w.bases(dog, {animal});
  w.bases(puppy, {dog});
  // Empty stands between Bare and Animal and has no constructor. Java's super(...) concerns the
  // direct base alone, so the call stays unresolved instead of reaching Animal's constructor two
  // steps up. The inner add runs first, which registers Empty before its own bases are set.
  w.bases(bare, {w.add(jm, "Z.java::Empty#Class", "Empty", World::TOP_CLASS)});
  w.bases("Z.java::Empty#Class", {animal});

  const std::string js = w.module("z.js");
  const std::string base = w.add(js, "z.js::Base#Class", "Base", World::TOP_CLASS);
  const std::string base_ctor =
      w.add(base, "z.js::Base#Class.constructor#Method", "constructor", World::FN);
  const std::string base_render =
      w.add(base, "z.js::Base#Class.render#Method", "render", World::FN);
  const std::string derived = w.add(js, "z.js::Derived#Class", "Derived", World::TOP_CLASS);
  const std::string derived_ctor =
      w.add(derived, "z.js::Derived#Class.constructor#Method", "constructor", World::FN);
  const std::string derived_render =
      w.add(derived, "z.js::Derived#Class.render#Method", "render", World::FN);
  w.bases(derived, {base});

  const std::string rm = w.module("z.rb");
  const std::string r_animal = w.add(rm, "z.rb::Animal#Class", "Animal", World::TOP_CLASS);
  const std::string r_speak =
      w.add(r_animal, "z.rb::Animal#Class.speak#Method", "speak", World::FN);
  const std::string r_mid = w.add(rm, "z.rb::Mid#Class", "Mid", World::TOP_CLASS);
  const std::string r_dog = w.add(rm, "z.rb::Dog#Class", "Dog", World::TOP_CLASS);
  const std::string r_dog_speak = w.add(r_dog, "z.rb::Dog#Class.speak#Method", "speak", World::FN);
  // Mid has no speak, so ruby's super must walk from Dog past Mid to Animal, where the java
  // constructor lookup would have stopped.
  w.bases(r_mid, {r_animal});
  w.bases(r_dog, {r_mid});

  // In the super.render case the caller is Derived's own render, so a lookup that began at the
  // class and not at its base would return the caller itself.
  run_cases(
      w,
      {
          {"java super(...): the base's constructor", "super", dog_ctor, "java", {animal_ctor, {}}},
          {"the base's own constructor only", "super", puppy_ctor, "java", {dog_ctor, {}}},
          {"a base without one: no grandparent", "super", bare_ctor, "java", {}},
          {"js super(...): the base's constructor member",
           "super",
           derived_ctor,
           "javascript",
           {base_ctor, {}}},
          {"super.render: the base's, never the class's own",
           "super.render",
           derived_render,
           "javascript",
           {base_render, {}}},
          {"ruby super: the nearest ancestor's method of the caller's name",
           "super",
           r_dog_speak,
           "ruby",
           {r_speak, {}}},
          {"no enclosing class", "super", jm, "java", {}},
      });

  // "super" without class_ids is an ordinary bare name.
  const std::string super_fn = w.add(js, "z.js::super#Function", "super", World::TOP_FN);
  EXPECT_EQ(w.resolve("super", js, "javascript", std::nullopt, nullptr, true, false).target,
            super_fn);
  // With class_ids present the same call is a base call with no class around it, and it must not
  // fall back to the function named super added just above.
  EXPECT_EQ(w.resolve("super", js, "javascript").target, "");
}

// At depth 51 the caller is f50 and its containers are f49 down to f0, 50 functions, then the
// class as the 51st and last one examined. At depth 52 the class comes 52nd, and the call stays
// unresolved.
TEST(BaseCalls, EnclosingClassClimbStopsAfterFiftyContainers) {
  // The caller's container and 50 above it are examined.
  for (int depth : {51, 52}) {
    World w;
    const std::string m = w.module("deep.js");
    const std::string base = w.add(m, "deep.js::Base#Class", "Base", World::TOP_CLASS);
    const std::string ctor =
        w.add(base, "deep.js::Base#Class.constructor#Method", "constructor", World::FN);
    const std::string cls = w.add(m, "deep.js::C#Class", "C", World::TOP_CLASS);
    w.bases(cls, {base});
    // The caller is `depth` functions below the class, its container `depth` - 1.
    std::string parent = cls;
    // Each pass nests one function in the previous one, giving ids like
    // deep.js::C#Class.f0#Function.f1#Function. After the loop `parent` holds the innermost
    // function, which is the caller.
    for (int i = 0; i < depth; ++i) {
      std::string name = std::to_string(i);
      name.insert(0, 1, 'f');
      std::string id = parent;
      id.append(".").append(name).append("#Function");
      parent = w.add(parent, id, name, World::FN);
    }
    EXPECT_EQ(w.resolve("super", parent, "javascript").target, depth == 51 ? ctor : "") << depth;
  }
}

TEST(DottedNames, ReceiverWordsAndFields) {
  World w;
  const std::string m = w.module("m.py");
  const std::string base = w.add(m, "m.py::Base#Class", "Base", World::TOP_CLASS);
  const std::string base_save = w.add(base, "m.py::Base#Class.save#Method", "save", World::FN);
  const std::string base_render =
      w.add(base, "m.py::Base#Class.render#Method", "render", World::FN);
  const std::string svc = w.add(m, "m.py::Svc#Class", "Svc", World::TOP_CLASS);
  const std::string svc_render = w.add(svc, "m.py::Svc#Class.render#Method", "render", World::FN);
  const std::string svc_go = w.add(svc, "m.py::Svc#Class.go#Method", "go", World::FN);
  w.bases(svc, {base});
  const std::string repo = w.add(m, "m.py::Repo#Class", "Repo", World::TOP_CLASS);
  w.add(repo, "m.py::Repo#Class.save#Method", "save", World::FN);
  const std::string cached = w.add(m, "m.py::Cached#Class", "Cached", World::TOP_CLASS);
  const std::string cached_save =
      w.add(cached, "m.py::Cached#Class.save#Method", "save", World::FN);
  w.typed(svc, "repo", repo, 4, 9);
  // The query for self.repo.save carries no line, so the stretch added last decides. Repo also has
  // a save, so taking the first stretch would show as a different target.
  w.typed(svc, "repo", cached, 9, std::nullopt);
  const std::string run = w.add(m, "m.py::run#Function", "run", World::TOP_FN);
  const std::string tool = w.add(m, "m.py::tool#Function", "tool", World::TOP_FN);
  // Gives json.load a tempting match: dropping the receiver and looking up the rest would reach
  // this function.
  w.add(m, "m.py::load#Function", "load", World::TOP_FN);
  // Lone has neither bases nor typed fields, so self.repo.save called from it must not pick up the
  // type recorded for Svc.
  const std::string lone = w.add(m, "m.py::Lone#Class", "Lone", World::TOP_CLASS);
  const std::string lone_go = w.add(lone, "m.py::Lone#Class.go#Method", "go", World::FN);

  // The caller decides between self.run and this.run. Inside Svc the search covers the class and
  // its bases, so the file-level run is not found; tool has no class around it, and its container,
  // the module node, holds run. A module node as caller has no container, so self.run gives
  // nothing.
  run_cases(w, {
                   {"own member", "self.render", svc_go, "python", {svc_render, {}}},
                   {"inherited member", "self.save", svc_go, "python", {base_save, {}}},
                   {"no member on the chain; file-level functions are not consulted",
                    "self.run",
                    svc_go,
                    "python",
                    {}},
                   {"field: the last interval decides, whatever the line",
                    "self.repo.save",
                    svc_go,
                    "python",
                    {cached_save, {}}},
                   {"field without intervals", "self.other.save", svc_go, "python", {}},
                   {"too deep", "this.a.b.c", svc_go, "python", {}},
                   {"no class around: the sibling under the module node",
                    "this.run",
                    tool,
                    "javascript",
                    {run, {}}},
                   {"a class without a field type", "self.repo.save", lone_go, "python", {}},
                   {"module node caller", "self.run", m, "python", {}},
                   {"json.load is no local load", "json.load", run, "python", {}},
               });
  (void)base_render;
}

// Ruby constructs with Name.new, which runs initialize. The expected target is the initialize
// found on the class's chain, or the class itself where there is none.
TEST(DottedNames, RubyForms) {
  World w;
  const std::string a = w.module("a.rb"), b = w.module("b.rb"), c = w.module("c.rb");
  const std::string animal = w.add(a, "a.rb::Animal#Class", "Animal", World::TOP_CLASS);
  const std::string animal_init =
      w.add(animal, "a.rb::Animal#Class.initialize#Method", "initialize", World::FN);
  const std::string dog = w.add(a, "a.rb::Dog#Class", "Dog", World::TOP_CLASS);
  w.bases(dog, {animal});
  const std::string rock = w.add(a, "a.rb::Rock#Class", "Rock", World::TOP_CLASS);
  // Cat reopened in b.rb and c.rb; Pet declared twice under different qualified names.
  const std::string cat_b = w.add(b, "b.rb::Cat#Class", "Cat", World::TOP_CLASS);
  // After the file path both ids read Cat#Class, so they count as one class, reopened. The one
  // registered first is the answer, so swapping the two registrations would change the expected
  // id.
  w.add(c, "c.rb::Cat#Class", "Cat", World::TOP_CLASS);
  w.add(b, "b.rb::Pet#Class", "Pet", World::TOP_CLASS);
  // After the file path this id reads Zoo#Module.Pet#Class against Pet#Class in b.rb, so these are
  // two different classes. Pet.new gets neither, not even as a candidate.
  w.add(c, "c.rb::Zoo#Module.Pet#Class", "Pet", World::TOP_CLASS);
  const std::string main = w.add(a, "a.rb::main#Method", "main", World::TOP_FN);
  // Belongs to main as a member, so main sees it by its bare name. Ruby runs a lambda through
  // call, which makes the receiver itself the target.
  const std::string handler =
      w.add(main, "a.rb::main#Method.handler#Function", "handler", World::FN);

  // Shapes is registered nowhere, so the qualified construction has to rest on Rock, the part just
  // before new.
  run_cases(
      w,
      {
          {"construction: the inherited initialize", "Dog.new", main, "ruby", {animal_init, {}}},
          {"construction of a class without initialize: the class",
           "Rock.new",
           main,
           "ruby",
           {rock, {}}},
          {"qualified construction", "Shapes.Rock.new", main, "ruby", {rock, {}}},
          {"reopened class: the first declaration", "Cat.new", main, "ruby", {cat_b, {}}},
          {"two different classes: no target, later rungs give none", "Pet.new", main, "ruby", {}},
          {"a lambda of the caller", "handler.call", main, "ruby", {handler, {}}},
          {"not ruby", "Dog.new", main, "python", {}},
      });
}

TEST(DottedNames, TypedLocalsImportedClassesClassesByNameAndAliases) {
  World w;
  const std::string m = w.module("m.py"), models = w.module("models.py"),
                    other = w.module("other.py");
  const std::string utils = w.module("utils.py");
  const std::string dog = w.add(m, "m.py::Dog#Class", "Dog", World::TOP_CLASS);
  const std::string dog_speak = w.add(dog, "m.py::Dog#Class.speak#Method", "speak", World::FN);
  const std::string cat = w.add(m, "m.py::Cat#Class", "Cat", World::TOP_CLASS);
  const std::string cat_speak = w.add(cat, "m.py::Cat#Class.speak#Method", "speak", World::FN);
  const std::string rock = w.add(m, "m.py::Rock#Class", "Rock", World::TOP_CLASS);
  const std::string main = w.add(m, "m.py::main#Function", "main", World::TOP_FN);
  w.typed(main, "d", dog, 10, 15);
  w.typed(main, "d", cat, 15, std::nullopt);
  w.typed(main, "r", rock, 1, std::nullopt);
  const std::string user = w.add(models, "models.py::User#Class", "User", World::TOP_CLASS);
  const std::string user_find = w.add(user, "models.py::User#Class.find#Method", "find", World::FN);
  const std::string user2 = w.add(other, "other.py::User#Class", "User", World::TOP_CLASS);
  w.add(user2, "other.py::User#Class.find#Method", "find", World::FN);
  // models.py and other.py both define a User with find, which a lookup by class name could not
  // tell apart; the binding singles out models.py.
  w.bind("m.py", "User", "models.py", "User");
  const std::string config = w.add(models, "models.py::Config#Class", "Config", World::TOP_CLASS);
  const std::string config_load =
      w.add(config, "models.py::Config#Class.load#Method", "load", World::FN);
  // Store twice elsewhere, both with get, only one with put.
  const std::string store1 = w.add(models, "models.py::Store#Class", "Store", World::TOP_CLASS);
  const std::string store1_get =
      w.add(store1, "models.py::Store#Class.get#Method", "get", World::FN);
  const std::string store1_put =
      w.add(store1, "models.py::Store#Class.put#Method", "put", World::FN);
  const std::string store2 = w.add(other, "other.py::Store#Class", "Store", World::TOP_CLASS);
  const std::string store2_get =
      w.add(store2, "other.py::Store#Class.get#Method", "get", World::FN);
  const std::string parse = w.add(utils, "utils.py::parse#Function", "parse", World::TOP_FN);
  const std::string parser = w.add(utils, "utils.py::Parser#Class", "Parser", World::TOP_CLASS);
  // An alias lookup needs a single definition of the name. With two, the call stays unresolved and
  // neither is reported.
  w.add(utils, "utils.py::twice#Function0", "twice", World::TOP_FN);
  w.add(utils, "utils.py::twice#Function1", "twice", World::TOP_FN);
  const std::string utils_put = w.add(utils, "utils.py::put#Function", "put", World::TOP_FN);
  w.alias("m.py", "utils", "utils.py");
  // Store now names two classes and also an alias of utils.py. For Store.put the class lookup
  // first records the put of models.py as a candidate, then the alias finds the function put in
  // utils.py. The candidate stays in the list beside the target.
  w.alias("m.py", "Store", "utils.py");

  // The type of a local depends on the line of the call, which Case cannot carry, so these rows
  // have a type of their own.
  struct LineCase {
    const char* callee;
    int64_t line;
    Outcome want;
  };
  const LineCase by_line[] = {
      {"d.speak", 12, {dog_speak, {}}},
      {"d.speak", 15, {cat_speak, {}}},
      {"d.speak", 20, {cat_speak, {}}},
      {"d.speak", 9, {}},
      // The covering interval's class lacks the member: the rung ends, later rungs say none.
      {"r.speak", 5, {}},
  };
  for (const LineCase& c : by_line)
    EXPECT_EQ(w.resolve(c.callee, main, "python", c.line), c.want) << c.callee << "@" << c.line;

  run_cases(
      w,
      {
          {"imported class over another of the name", "User.find", main, "python", {user_find, {}}},
          {"the one class of the name", "Config.load", main, "python", {config_load, {}}},
          {"two classes with the member",
           "Store.get",
           main,
           "python",
           {{}, {store1_get, store2_get}}},
          {"alias resolves after the class rung recorded candidates",
           "Store.put",
           main,
           "python",
           {utils_put, {store1_put}}},
          {"module alias: function", "utils.parse", main, "python", {parse, {}}},
          {"module alias: class", "utils.Parser", main, "python", {parser, {}}},
          {"module alias: two functions of the name", "utils.twice", main, "python", {}},
      });

  // A local named like the class turns the class-by-name rung off.
  core::Dict locals;
  // Only the key matters, so an empty value will do. A Config bound by the caller hides the class,
  // and the call that reached its load above now gives nothing.
  locals.set("Config", core::Value());
  EXPECT_EQ(w.resolve("Config.load", main, "python", std::nullopt, &locals), Outcome{});
  // Only one of the two same-named classes has the member: still a candidate, not a target.
  EXPECT_EQ(w.resolve("Store.get", w.module("x.py"), "python").candidates.size(), 2u);
  // Takes away the rung that turned Store.put into a target, leaving only the candidate from the
  // class lookup. It comes last because it empties the aliases of all files, which the cases above
  // need.
  w.t.module_aliases = ModuleAliases();
  EXPECT_EQ(w.resolve("Store.put", main, "python"), (Outcome{{}, {store1_put}}));
}

}  // namespace
}  // namespace strelka2
