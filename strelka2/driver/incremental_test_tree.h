/*
 * Keeps an in-memory model of a multi-language source tree, changes it at random and turns each
 * file's model into source text. A Tree maps relative paths to Src models: populate() fills it,
 * random_edit() then changes the model and returns the affected paths, and render() produces the
 * text for one path and its Src. Nothing here touches the disk, so the caller renders the returned
 * paths again, or removes those no longer in the map. All random choices draw from the one
 * generator seeded in the constructor, so the same seed and the same order of calls give the same
 * sequence of trees with a given standard library.
 */
#pragma once
// Test support: small source trees of every analysed language, generated from a model
// that random edits change (bodies, names, imports, bases, methods moved, files added and
// deleted), so that the incremental update can be compared with a batch run after each.
// Names come from small shared pools on purpose: collisions across files make ambiguous
// names, reopened Ruby classes, Rust impls away from their type and C++ out-of-line
// members.
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace strelka2::test_tree {

// Class and function names carry a per-language prefix, so that a name is often unique in
// the codebase and resolves; "helper" is shared by every language, and so never unique.
inline const std::vector<std::string> CLASS_NAMES = {"Widget", "Gadget", "Engine", "Shape", "Node"};
// These names get no language prefix, so methods collide across languages and files.
// rename_function() can also give one of them to a free function.
inline const std::vector<std::string> METHOD_NAMES = {"go", "run", "stop", "reset"};
inline const std::vector<std::string> FUNCTION_NAMES = {"helper", "build", "emit", "parse",
                                                        "load_all"};
inline const std::vector<std::string> BINDING_NAMES = {"LIMIT", "CONFIG", "MODE"};
// Each stem stands for at most one file per language, so a language never has more than five
// files. Some stems have a fixed role in path_for(), in Renderer::includes() and in the list of
// modules in Renderer::rust(), so a change here has to be made there too.
inline const std::vector<std::string> STEMS = {"a", "b", "c", "d", "e"};

// `external` is a call to the language's standard library, which no file of the tree defines.
enum class CallKind { plain, construct, self, external };
struct Call {
  CallKind kind;
  std::string a, b;  // plain: function; construct: class, method; self: method
};

struct Fn {
  std::string name;
  std::vector<Call> calls;
  // Selects extra statements in body(): an odd value adds a conditional, and a value that leaves 2
  // when divided by 3 adds a local variable. So 0 adds nothing, 1 the conditional, 2 the variable
  // and 5 both.
  int variant = 0;
};

struct Cls {
  std::string name;
  std::string base;  // "" for none
  std::vector<Fn> methods;
  // Declared elsewhere: a Rust impl block of another file's type, or C++ out-of-line
  // definitions of a class a header declares.
  bool reopened = false;
};

struct Import {
  std::string stem;  // another file of the same language directory
  std::string name;  // the name imported from it, "" for the whole module
};

struct Src {
  std::string lang;
  std::vector<Import> imports;
  std::vector<Cls> classes;
  std::vector<Fn> funcs;
  std::vector<std::string> bindings;
  // Written only by the Python, JavaScript, TypeScript, TSX, Go and Rust renderers; add_file()
  // leaves it empty for the other languages.
  std::vector<std::string> refs;  // functions held without being called
};

struct LangLayout {
  std::string lang, dir, ext, header_ext;  // header_ext: "" unless the language has headers
  // Must be one uppercase ASCII letter: function_name() lowers its first character by arithmetic
  // and does not check it.
  std::string prefix;                      // of the language's class and function names
};

inline const std::vector<LangLayout>& layouts() {
  // Built once and never changed, so references and pointers to its elements stay valid for the
  // whole run. Tree keeps such pointers.
  static const std::vector<LangLayout> all = {
      {"python", "py/", ".py", "", "P"},       {"javascript", "js/", ".js", "", "J"},
      {"typescript", "ts/", ".ts", "", "T"},   {"tsx", "tsx/", ".tsx", "", "X"},
      {"go", "go/", ".go", "", "G"},           {"rust", "rs/src/", ".rs", "", "R"},
      {"java", "java/app/", ".java", "", "V"}, {"c", "c/", ".c", ".h", "C"},
      {"cpp", "cpp/", ".cpp", ".hpp", "K"},    {"ruby", "rb/", ".rb", "", "B"},
      {"csharp", "cs/", ".cs", "", "S"},
  };
  return all;
}

inline const LangLayout& layout_of(const std::string& lang) {
  for (const LangLayout& l : layouts())
    if (l.lang == lang) return l;
  // An unknown language falls back to the first entry, Python, instead of failing.
  return layouts().front();
}

inline std::string stem_of(const std::string& path) {
  // Without a slash, rfind() gives npos and npos + 1 wraps to 0, so the whole path is taken as the
  // name. "rs/src/main.rs" gives "main", which rust() uses to recognise the crate root.
  size_t slash = path.rfind('/');
  std::string name = path.substr(slash + 1);
  return name.substr(0, name.rfind('.'));
}

inline bool is_header(const std::string& path) {
  return path.ends_with(".h") || path.ends_with(".hpp");
}

inline std::string cap(std::string s) {
  // Changes ASCII lowercase letters only. The Java and C# renderers use it to name the class that
  // holds a file's free functions: stem "a" gives "AFns".
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

// ---- rendering ----------------------------------------------------------------------

class Renderer {
 public:
  // Only references are kept, so the path and the model must both outlive the renderer.
  Renderer(const std::string& path, const Src& src) : path_(path), s_(src) {}

  std::string render() {
    const std::string& l = s_.lang;
    if (l == "python") return python();
    if (l == "javascript" || l == "typescript" || l == "tsx") return js(l != "javascript");
    if (l == "go") return go();
    if (l == "rust") return rust();
    if (l == "java") return java();
    if (l == "c") return c();
    if (l == "cpp") return cpp();
    if (l == "ruby") return ruby();
    // Any language not matched above is rendered as C#, so a new language needs its own branch
    // here.
    return csharp();
  }

 private:
  // One call statement in the language's syntax; `in_method` decides what `self` means.
  std::string call(const Call& c, bool in_method) const {
    const std::string& l = s_.lang;
    switch (c.kind) {
      case CallKind::plain:
        // The parentheses matter in Ruby, where a bare name could also be read as a local
        // variable.
        if (l == "ruby") return c.a + "()";
        if (l == "python" || l == "go") return c.a + "()";
        return c.a + "();";
      case CallKind::self:
        // random_call() can put a `self` call in a free function, which has no receiver, so it
        // becomes a plain call of the same name.
        if (!in_method) return call(Call{CallKind::plain, c.a, ""}, false);
        if (l == "python" || l == "ruby") return "self." + c.a + "()";
        // `r` has to match the receiver name that go() writes in its method declarations.
        if (l == "go") return "r." + c.a + "()";
        if (l == "rust") return "self." + c.a + "();";
        if (l == "cpp") return "this->" + c.a + "();";
        if (l == "c") return c.a + "();";
        return "this." + c.a + "();";
      case CallKind::construct:
        // A construct call takes two statements, joined by a newline; body() splits them and
        // indents each one.
        if (l == "python") return "obj = " + c.a + "()\nobj." + c.b + "()";
        if (l == "ruby") return "obj = " + c.a + ".new\nobj." + c.b;
        if (l == "go") return "obj := " + c.a + "{}\nobj." + c.b + "()";
        if (l == "rust") return "let obj = " + c.a + "::new();\nobj." + c.b + "();";
        if (l == "java") return c.a + " obj = new " + c.a + "();\nobj." + c.b + "();";
        if (l == "csharp") return "var obj = new " + c.a + "();\nobj." + c.b + "();";
        if (l == "cpp") return "auto obj = " + c.a + "();\nobj." + c.b + "();";
        // C has no methods, so the call uses the Class_method name under which c() writes the
        // function: class "CNode" and method "go" give "CNode_go();".
        if (l == "c") return "struct " + c.a + " obj;\n" + c.a + "_" + c.b + "();";
        return "const obj = new " + c.a + "();\nobj." + c.b + "();";
      case CallKind::external:
        if (l == "python") return "os.path.join('x')";
        if (l == "ruby") return "puts 'x'";
        if (l == "go") return "fmt.Println(\"x\")";
        if (l == "rust") return "println!(\"x\");";
        if (l == "java") return "System.out.println(\"x\");";
        if (l == "csharp") return "Console.WriteLine(\"x\");";
        if (l == "cpp") return "std::printf(\"x\");";
        if (l == "c") return "printf(\"x\");";
        return "console.log('x');";
    }
    // Every enumerator returns above; this covers the path that the compiler still sees after the
    // switch.
    return "";
  }

  // Builds the conditional for an odd variant, with the number in its text so that different
  // variants give different source. In Java, 3 gives "if (3 > 1) {", "  x = 3;" and "}". Only the
  // inner indentation is set here; body() adds the outer one.
  std::string flow(int v) const {
    const std::string& l = s_.lang;
    std::string n = std::to_string(v);
    if (l == "python") return "if " + n + " > 1:\n    print('v" + n + "')";
    if (l == "ruby") return "if " + n + " > 1\n  puts 'v" + n + "'\nend";
    if (l == "go") return "if " + n + " > 1 {\n\tfmt.Println(\"v" + n + "\")\n}";
    if (l == "rust") return "if " + n + " > 1 {\n    println!(\"v" + n + "\");\n}";
    return "if (" + n + " > 1) {\n  x = " + n + ";\n}";
  }

  // The statements of a body, each line indented by `indent`.
  std::string body(const Fn& f, bool in_method, const std::string& indent) const {
    std::vector<std::string> stmts;
    // The order is fixed: calls first, then the conditional, then the local variable. The calls
    // therefore keep their place when only the variant changes.
    for (const Call& c : f.calls) stmts.push_back(call(c, in_method));
    if (f.variant % 2 == 1) stmts.push_back(flow(f.variant));
    // Go gets an extra "_ = tmp" because it rejects a local variable that is never used.
    if (f.variant % 3 == 2) {
      const std::string& l = s_.lang;
      std::string v = std::to_string(f.variant);
      if (l == "python" || l == "ruby")
        stmts.push_back("tmp = " + v);
      else if (l == "go")
        stmts.push_back("tmp := " + v + "\n_ = tmp");
      else if (l == "rust")
        stmts.push_back("let _tmp = " + v + ";");
      else if (l == "java" || l == "c" || l == "cpp")
        stmts.push_back("int tmp = " + v + ";");
      else
        stmts.push_back("var tmp = " + v + ";");
    }
    // A Python block needs at least one statement, and a function with no calls and variant 0 has
    // none.
    if (stmts.empty() && s_.lang == "python") stmts.push_back("pass");
    std::string out;
    for (const std::string& st : stmts) {
      size_t start = 0;
      // Each statement is split at its newlines so that every line gets the indent, without which
      // the second line of a Python construct call would leave its block. With an indent of four
      // spaces, "obj = PNode()\nobj.go()" becomes two lines, each starting with four spaces.
      while (start <= st.size()) {
        size_t nl = st.find('\n', start);
        std::string line =
            st.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        out += indent + line + "\n";
        if (nl == std::string::npos) break;
        start = nl + 1;
      }
    }
    return out;
  }

  std::string python() {
    std::string o;
    for (const Import& i : s_.imports)
      o += i.name.empty() ? "from . import " + i.stem + "\n"
                          : "from ." + i.stem + " import " + i.name + "\n";
    // Written in every file because an external call in Python uses os.path.join.
    o += "import os\n\n";
    // A binding's value is its position plus one, so the first is 1.
    for (size_t i = 0; i < s_.bindings.size(); ++i)
      o += s_.bindings[i] + " = " + std::to_string(i + 1) + "\n";
    for (const Cls& c : s_.classes) {
      o += "\nclass " + c.name + (c.base.empty() ? "" : "(" + c.base + ")") + ":\n";
      // move_method() can take the last method from a class, and an empty Python class body would
      // not parse.
      if (c.methods.empty()) o += "    pass\n";
      for (const Fn& m : c.methods)
        o += "    def " + m.name + "(self):\n" + body(m, true, "        ");
    }
    for (const Fn& f : s_.funcs) o += "\ndef " + f.name + "():\n" + body(f, false, "    ");
    // These lines hold a function by name without calling it, so they make a reference and not a
    // call.
    for (size_t i = 0; i < s_.refs.size(); ++i)
      o += "handler_" + std::to_string(i) + " = " + s_.refs[i] + "\n";
    return o;
  }

  std::string js(bool typed) {
    std::string o;
    for (const Import& i : s_.imports)
      o += i.name.empty() ? "import * as " + i.stem + " from './" + i.stem + "';\n"
                          : "import { " + i.name + " } from './" + i.stem + "';\n";
    // The only difference between typed and untyped output is this return type, used for methods
    // and functions alike.
    const std::string ret = typed ? "(): void" : "()";
    for (size_t i = 0; i < s_.bindings.size(); ++i)
      o += "export const " + s_.bindings[i] + " = " + std::to_string(i + 1) + ";\n";
    for (const Cls& c : s_.classes) {
      o += "export class " + c.name + (c.base.empty() ? "" : " extends " + c.base) + " {\n";
      for (const Fn& m : c.methods)
        o += "  " + m.name + ret + " {\n" + body(m, true, "    ") + "  }\n";
      o += "}\n";
    }
    for (const Fn& f : s_.funcs) {
      o += "export function " + f.name + ret + " {\n" + body(f, false, "  ");
      // The JSX element makes the file need the TSX grammar, and the variant inside it shows in
      // the text even when the body is empty.
      if (s_.lang == "tsx") o += "  return <div>{" + std::to_string(f.variant) + "}</div>;\n";
      o += "}\n";
    }
    for (size_t i = 0; i < s_.refs.size(); ++i)
      o += "export const handler_" + std::to_string(i) + " = " + s_.refs[i] + ";\n";
    return o;
  }

  std::string go() {
    // Imports in the model are not written for Go, since files of one package see each other's
    // names without them. Adding or removing an import therefore leaves the text of a Go file
    // unchanged.
    std::string o = "package main\n\nimport \"fmt\"\n\n";
    for (size_t i = 0; i < s_.bindings.size(); ++i)
      o += "var " + s_.bindings[i] + " = " + std::to_string(i + 1) + "\n";
    for (const Cls& c : s_.classes) {
      // Go has no inheritance, so the base becomes an embedded field, whose methods are promoted
      // to the struct.
      o += "type " + c.name + " struct {\n" + (c.base.empty() ? "" : "\t" + c.base + "\n") +
           "\tn int\n}\n";
      for (const Fn& m : c.methods)
        o += "func (r *" + c.name + ") " + m.name + "() {\n" + body(m, true, "\t") + "}\n";
    }
    for (const Fn& f : s_.funcs) o += "func " + f.name + "() {\n" + body(f, false, "\t") + "}\n";
    for (size_t i = 0; i < s_.refs.size(); ++i)
      o += "var handler" + std::to_string(i) + " = " + s_.refs[i] + "\n";
    return o;
  }

  std::string rust() {
    std::string o;
    // Only the crate root declares modules, which is what makes the other files part of the crate.
    // The list is fixed, so a module may be declared while its file is absent, and adding or
    // deleting a file does not change main.rs.
    if (stem_of(path_) == "main")
      for (const char* m : {"b", "c", "d", "e"}) o += std::string("mod ") + m + ";\n";
    for (const Import& i : s_.imports)
      o += i.name.empty() ? "use crate::" + i.stem + ";\n"
                          : "use crate::" + i.stem + "::" + i.name + ";\n";
    for (size_t i = 0; i < s_.bindings.size(); ++i)
      o += "pub const " + s_.bindings[i] + ": i32 = " + std::to_string(i + 1) + ";\n";
    for (const Cls& c : s_.classes) {
      // A reopened class gets only the impl block, because its struct belongs to another file.
      if (!c.reopened) o += "pub struct " + c.name + " {\n    n: i32,\n}\n";
      o += "impl " + c.name + " {\n";
      for (const Fn& m : c.methods)
        o += "    pub fn " + m.name + "(&self) {\n" + body(m, true, "        ") + "    }\n";
      o += "}\n";
      // Rust structs have no base, so the model's base is written as the trait of an empty impl.
      if (!c.base.empty()) o += "impl " + c.base + " for " + c.name + " {}\n";
    }
    for (const Fn& f : s_.funcs)
      o += "pub fn " + f.name + "() {\n" + body(f, false, "    ") + "}\n";
    for (size_t i = 0; i < s_.refs.size(); ++i)
      o += "pub const HANDLER" + std::to_string(i) + ": fn() = " + s_.refs[i] + ";\n";
    return o;
  }

  std::string java() {
    std::string o = "package app;\n\n";
    // A whole-module import has no name to put after the package, so Java leaves it out. C# does
    // the same below.
    for (const Import& i : s_.imports)
      if (!i.name.empty()) o += "import app." + i.name + ";\n";
    for (const Cls& c : s_.classes) {
      o += "class " + c.name + (c.base.empty() ? "" : " extends " + c.base) + " {\n";
      for (const Fn& m : c.methods)
        o += "  void " + m.name + "() {\n" + body(m, true, "    ") + "  }\n";
      o += "}\n";
    }
    // Java has no free functions or variables, so they go into one class per file as static
    // members. It is written even when it would be empty.
    o += "class " + cap(stem_of(path_)) + "Fns {\n";
    for (size_t i = 0; i < s_.bindings.size(); ++i)
      o += "  static int " + s_.bindings[i] + " = " + std::to_string(i + 1) + ";\n";
    for (const Fn& f : s_.funcs)
      o += "  static void " + f.name + "() {\n" + body(f, false, "    ") + "  }\n";
    o += "}\n";
    return o;
  }

  std::string csharp() {
    std::string o = "using System;\n";
    for (const Import& i : s_.imports)
      if (!i.name.empty()) o += "using static App." + i.name + ";\n";
    o += "namespace App {\n";
    for (const Cls& c : s_.classes) {
      o += "public class " + c.name + (c.base.empty() ? "" : " : " + c.base) + " {\n";
      for (const Fn& m : c.methods)
        o += "  public void " + m.name + "() {\n" + body(m, true, "    ") + "  }\n";
      o += "}\n";
    }
    o += "public static class " + cap(stem_of(path_)) + "Fns {\n";
    for (size_t i = 0; i < s_.bindings.size(); ++i)
      o += "  public static int " + s_.bindings[i] + " = " + std::to_string(i + 1) + ";\n";
    for (const Fn& f : s_.funcs)
      o += "  public static void " + f.name + "() {\n" + body(f, false, "    ") + "  }\n";
    // The first brace closes the class of functions, the second the namespace.
    o += "}\n}\n";
    return o;
  }

  std::string includes() const {
    const LangLayout& l = layout_of(s_.lang);
    std::string o;
    for (const Import& i : s_.imports) {
      // Must follow the same rule as path_for(), where stems "b" and "d" are headers; otherwise an
      // include would name a file that never exists. In C++, "b" gives "b.hpp" and "c" gives
      // "c.cpp". The imported name is ignored, since an include brings in the whole file.
      const bool header = i.stem == "b" || i.stem == "d";
      o += "#include \"" + i.stem + (header ? l.header_ext : l.ext) + "\"\n";
    }
    return o;
  }

  std::string c() {
    // A C header holds declarations only: bindings become extern without a value and functions
    // lose their bodies. An edit to a function body in a header changes the model but not the
    // text.
    const bool header = is_header(path_);
    std::string o = includes() + "#include <stdio.h>\n\n";
    for (size_t i = 0; i < s_.bindings.size(); ++i)
      o += (header ? "extern int " + s_.bindings[i] + ";\n"
                   : "int " + s_.bindings[i] + " = " + std::to_string(i + 1) + ";\n");
    for (const Cls& c : s_.classes) {
      o += "struct " + c.name + " {\n  int n;\n};\n";
      for (const Fn& m : c.methods) {
        std::string sig = "void " + c.name + "_" + m.name + "(void)";
        o += header ? sig + ";\n" : sig + " {\n" + body(m, true, "  ") + "}\n";
      }
    }
    for (size_t i = 0; i < s_.funcs.size(); ++i) {
      const Fn& f = s_.funcs[i];
      // The second function of a .c file is static, so its name is visible in that file only and a
      // call from another file must not resolve to it. With the functions helper and c_build,
      // c_build is the static one.
      std::string sig =
          std::string(i == 1 && !header ? "static " : "") + "void " + f.name + "(void)";
      o += header ? sig + ";\n" : sig + " {\n" + body(f, false, "  ") + "}\n";
    }
    return o;
  }

  std::string cpp() {
    const bool header = is_header(path_);
    std::string o = includes() + "#include <cstdio>\n\n";
    for (size_t i = 0; i < s_.bindings.size(); ++i)
      o += "int " + s_.bindings[i] + " = " + std::to_string(i + 1) + ";\n";
    for (const Cls& c : s_.classes) {
      // Writes the out-of-line members alone, with no class body and no base. The method is chosen
      // at random, so the class named here need not declare it.
      if (c.reopened) {
        for (const Fn& m : c.methods)
          o += "void " + c.name + "::" + m.name + "() {\n" + body(m, true, "  ") + "}\n";
        continue;
      }
      o += "class " + c.name + (c.base.empty() ? "" : " : public " + c.base) + " {\n public:\n";
      for (const Fn& m : c.methods) {
        // In a header the methods are only declared; in a source file they are defined inside the
        // class.
        if (header)
          o += "  void " + m.name + "();\n";
        else
          o += "  void " + m.name + "() {\n" + body(m, true, "    ") + "  }\n";
      }
      o += "};\n";
    }
    for (const Fn& f : s_.funcs) {
      o += header ? "void " + f.name + "();\n"
                  : "void " + f.name + "() {\n" + body(f, false, "  ") + "}\n";
    }
    return o;
  }

  std::string ruby() {
    std::string o;
    // Ruby loads whole files, so the imported name has no effect on the text.
    for (const Import& i : s_.imports) o += "require_relative '" + i.stem + "'\n";
    for (size_t i = 0; i < s_.bindings.size(); ++i)
      o += s_.bindings[i] + " = " + std::to_string(i + 1) + "\n";
    // The reopened flag needs no case here: in Ruby a second `class` with the same name reopens
    // the first.
    for (const Cls& c : s_.classes) {
      o += "class " + c.name + (c.base.empty() ? "" : " < " + c.base) + "\n";
      for (const Fn& m : c.methods)
        o += "  def " + m.name + "\n" + body(m, true, "    ") + "  end\n";
      o += "end\n";
    }
    for (const Fn& f : s_.funcs) o += "def " + f.name + "\n" + body(f, false, "  ") + "end\n";
    return o;
  }

  // Both members refer to the caller's objects; the renderer owns neither.
  const std::string& path_;
  const Src& s_;
};

inline std::string render(const std::string& path, const Src& src) {
  // The renderer is a temporary that ends with this expression, so its references cannot outlive
  // the arguments.
  return Renderer(path, src).render();
}

// ---- the tree and its edits ---------------------------------------------------------

class Tree {
 public:
  // A tree of the given languages (every language when none is given).
  explicit Tree(unsigned seed, std::vector<std::string> langs = {}) : rng_(seed) {
    // The languages keep the order of layouts(), not that of the argument; repeated names count
    // once and unknown names are ignored. The tree has no files until populate() is called, and
    // random_edit() needs at least one.
    for (const LangLayout& l : layouts())
      if (langs.empty() || std::find(langs.begin(), langs.end(), l.lang) != langs.end())
        langs_.push_back(&l);
  }

  // Being ordered by path, the map is walked in the same order on every run, on which a repeatable
  // random_path() depends.
  std::map<std::string, Src> files;  // relative path -> model

  // Three files per language: a, b and c (a header as b where the language has them).
  void populate() {
    // Files are added one at a time and a new file looks only at those already there, so "b" can
    // import from "a" at first, but "a" starts without imports.
    for (const LangLayout* l : langs_)
      for (const char* stem : {"a", "b", "c"}) add_file(*l, stem);
  }

  // A file's path from its language and stem: "b" and "d" are the headers of C and C++,
  // and Rust's "a" is its crate root.
  static std::string path_for(const LangLayout& l, const std::string& stem) {
    const bool header = !l.header_ext.empty() && (stem == "b" || stem == "d");
    return l.dir + (l.lang == "rust" && stem == "a" ? "main" : stem) +
           (header ? l.header_ext : l.ext);
  }

  // Applies one random edit; returns the relative paths it wrote or removed.
  std::set<std::string> random_edit(std::string* what) {
    // An edit that finds nothing to change returns an empty set, leaving the model and `what` as
    // they were, and another is drawn. After twenty such draws the result is empty, so the caller
    // must allow for that. `what` must not be null, since an edit that succeeds writes to it.
    for (int attempt = 0; attempt < 20; ++attempt) {
      std::set<std::string> touched;
      // Body edits, base changes and class renames have two of the twelve numbers each, the last
      // through 8 and 9 in the default case. The other six edits have one each.
      switch (pick(12)) {
        case 0:
        case 10:
          touched = edit_body(what);
          break;
        case 1:
          touched = rename_function(what);
          break;
        case 2:
          touched = add_import(what);
          break;
        case 3:
          touched = remove_import(what);
          break;
        case 4:
          touched = add_new_file(what);
          break;
        case 5:
          touched = delete_file(what);
          break;
        case 6:
        case 11:
          touched = change_base(what);
          break;
        case 7:
          touched = move_method(what);
          break;
        default:
          touched = rename_class(what);
          break;
      }
      if (!touched.empty()) return touched;
    }
    return {};
  }

  // The distribution includes both ends, hence n - 1. n must be at least 1, because 0 wraps to the
  // largest size_t and gives a useless index.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  template <class T>
  const T& any(const std::vector<T>& v) {
    // Needs a vector that is not empty, and returns a reference into it, so the result must be
    // copied if the vector is about to go.
    return v[pick(v.size())];
  }

  std::string random_path() {
    // Needs at least one file. The path is returned as a copy, so it stays valid when
    // delete_file() erases its entry.
    auto it = files.begin();
    std::advance(it, static_cast<long>(pick(files.size())));
    return it->first;
  }

  std::set<std::string> edit_body(std::string* what) {
    std::string path = random_path();
    std::vector<Fn*> fns = functions_of(files[path]);
    if (fns.empty()) return {};
    Fn& f = *fns[pick(fns.size())];
    // Half of the edits raise the variant, which flips its parity and so adds or removes the
    // conditional. The rest are split evenly between removing and adding a call, or always add one
    // when there are none.
    if (pick(2) == 0)
      ++f.variant;
    else if (!f.calls.empty() && pick(2) == 0)
      f.calls.erase(f.calls.begin() + static_cast<long>(pick(f.calls.size())));
    else
      f.calls.push_back(random_call(files[path].lang));
    *what = "body of " + f.name + " in " + path;
    return {path};
  }

  std::set<std::string> rename_function(std::string* what) {
    std::string path = random_path();
    std::vector<Fn*> fns = functions_of(files[path]);
    if (fns.empty()) return {};
    Fn& f = *fns[pick(fns.size())];
    std::string old = f.name;
    // One name in three comes from the method pool. Callers are not updated, so their calls may
    // stop resolving or reach another function, and the draw can also return the old name.
    f.name = pick(3) == 0 ? any(METHOD_NAMES) : function_name(files[path].lang);
    *what = "rename " + old + " to " + f.name + " in " + path;
    return {path};
  }

  std::set<std::string> add_import(std::string* what) {
    std::string path = random_path();
    Src& s = files[path];
    // Any stem of the language, present or not: an import may dangle until its file comes.
    const std::string stem = any(STEMS);
    const std::string target = path_for(layout_of(s.lang), stem);
    // A file never imports itself.
    if (target == path) return {};
    std::string name;
    // One import in three has no name and takes the whole module. Otherwise the name is one the
    // target declares, or an invented one if the target does not exist yet.
    if (pick(3) != 0) {
      auto it = files.find(target);
      name = it != files.end() ? exported_name(it->second)
                               : (pick(2) ? function_name(s.lang) : class_name(s.lang));
    }
    s.imports.push_back(Import{stem, name});
    *what = "import " + name + " from " + target + " in " + path;
    return {path};
  }

  std::set<std::string> remove_import(std::string* what) {
    std::string path = random_path();
    Src& s = files[path];
    if (s.imports.empty()) return {};
    s.imports.erase(s.imports.begin() + static_cast<long>(pick(s.imports.size())));
    *what = "remove an import in " + path;
    return {path};
  }

  std::set<std::string> add_new_file(std::string* what) {
    const LangLayout& l = *any(langs_);
    std::vector<std::string> missing;
    for (const std::string& stem : STEMS)
      if (!files.contains(path_for(l, stem))) missing.push_back(stem);
    // All five files of the language exist. A stem freed by delete_file() counts as missing again
    // and comes back with new content.
    if (missing.empty()) return {};
    std::string path = add_file(l, any(missing));
    *what = "add " + path;
    return {path};
  }

  std::set<std::string> delete_file(std::string* what) {
    // At least three files always remain after a deletion, which keeps random_path() valid.
    // Imports of the deleted file stay in the other files and dangle.
    if (files.size() < 4) return {};
    std::string path = random_path();
    files.erase(path);
    *what = "delete " + path;
    return {path};
  }

  std::set<std::string> change_base(std::string* what) {
    std::string path = random_path();
    Src& s = files[path];
    // C is left out because c() writes no base, so the edit would not show.
    if (s.classes.empty() || s.lang == "c") return {};
    Cls& c = s.classes[pick(s.classes.size())];
    c.base = pick(4) == 0 ? "" : known_class(path, s.lang);
    // A class must not be its own base. Only this direct case is cut; two classes in different
    // files can still name each other.
    if (c.base == c.name) c.base = "";
    *what = "base of " + c.name + " is now '" + c.base + "' in " + path;
    return {path};
  }

  std::set<std::string> move_method(std::string* what) {
    std::string from = random_path();
    Src& s = files[from];
    if (s.classes.empty()) return {};
    Cls& src_cls = s.classes[pick(s.classes.size())];
    if (src_cls.methods.empty()) return {};
    // To another class of this file or of a file of the same language.
    std::vector<std::string> peers = peers_of(from);
    // The file itself is added because peers_of() leaves it out, so a method can also move between
    // two classes of one file.
    peers.push_back(from);
    std::string to = any(peers);
    // The references into the first file stay valid here, as a std::map does not move its
    // elements.
    Src& t = files[to];
    if (t.classes.empty()) return {};
    Cls& dst = t.classes[pick(t.classes.size())];
    if (&dst == &src_cls) return {};
    size_t i = pick(src_cls.methods.size());
    // Copied before the erase, which destroys the original.
    Fn m = src_cls.methods[i];
    src_cls.methods.erase(src_cls.methods.begin() + static_cast<long>(i));
    dst.methods.push_back(m);
    *what = "move " + m.name + " from " + src_cls.name + " in " + from + " to " + dst.name +
            " in " + to;
    // When both classes are in the same file, the set holds just that one path.
    return {from, to};
  }

  std::set<std::string> rename_class(std::string* what) {
    std::string path = random_path();
    Src& s = files[path];
    if (s.classes.empty()) return {};
    Cls& c = s.classes[pick(s.classes.size())];
    std::string old = c.name;
    c.name = class_name(s.lang);
    // The new name may match the current base, which would make the class derive from itself.
    // Subclasses and construct calls elsewhere keep the old name.
    if (c.base == c.name) c.base = "";
    *what = "rename class " + old + " to " + c.name + " in " + path;
    return {path};
  }

 private:
  std::string add_file(const LangLayout& l, const std::string& stem) {
    const bool header = is_header(path_for(l, stem));
    std::string path = path_for(l, stem);
    Src s;
    s.lang = l.lang;
    size_t nclasses = pick(3);
    for (size_t i = 0; i < nclasses; ++i) {
      Cls c{class_name(l.lang), pick(3) ? known_class(path, l.lang) : "", {}, false};
      if (c.base == c.name || l.lang == "c") c.base = "";
      for (size_t m = 0, nm = 1 + pick(2); m < nm; ++m)
        c.methods.push_back(random_fn(l.lang, true));
      s.classes.push_back(std::move(c));
    }
    // Declarations of another file's type: Rust impls, C++ out-of-line members.
    if ((l.lang == "rust" || l.lang == "cpp") && !header && pick(2) == 0) {
      // About half of the new Rust and C++ source files get one such block, with a single method.
      // Its class name may be one that no file declares.
      Cls c{known_class(path, l.lang), "", {random_fn(l.lang, true)}, true};
      s.classes.push_back(std::move(c));
    }
    for (size_t i = 0, nf = 1 + pick(2); i < nf; ++i) s.funcs.push_back(random_fn(l.lang, false));
    if (pick(2) == 0) s.bindings.push_back(any(BINDING_NAMES));
    // These references are limited to the languages whose renderers write them. The draw comes
    // first in the condition, so it is made for every language; moving it would shift all later
    // random choices.
    if (pick(3) == 0 && l.lang != "java" && l.lang != "csharp" && l.lang != "c" &&
        l.lang != "cpp" && l.lang != "ruby")
      s.refs.push_back(function_name(l.lang));
    // The file has to be in the map before peers_of() is called, since that looks up its language
    // with at(), which throws for an absent path.
    files[path] = std::move(s);
    // Only the new file gains imports, about one for every two peers. The peers stay as they are,
    // so add_new_file() can report a single path.
    for (const std::string& peer : peers_of(path))
      if (pick(2) == 0)
        files[path].imports.push_back(Import{stem_of(peer), exported_name(files[peer])});
    return path;
  }

  // Mostly a class another file of the language declares, so that bases resolve and
  // chains of subclasses cross files.
  std::string known_class(const std::string& path, const std::string& lang) {
    std::vector<std::string> names;
    for (const auto& [p, src] : files)
      if (p != path && src.lang == lang)
        for (const Cls& c : src.classes)
          if (!c.reopened) names.push_back(c.name);
    // Even when classes are known, one name in four is drawn from the pool and may not exist. A
    // class name declared in several files is listed once for each, and so is chosen more often.
    return names.empty() || pick(4) == 0 ? class_name(lang) : any(names);
  }

  std::string class_name(const std::string& lang) {
    return layout_of(lang).prefix + any(CLASS_NAMES);
  }
  std::string function_name(const std::string& lang) {
    const std::string& name = any(FUNCTION_NAMES);
    // Stays without a prefix so that it is ambiguous across languages. Other names get the prefix
    // in lowercase: Python's "build" becomes "p_build".
    if (name == "helper") return name;
    std::string p = layout_of(lang).prefix;
    p[0] = static_cast<char>(p[0] - 'A' + 'a');
    return p + "_" + name;
  }

  Fn random_fn(const std::string& lang, bool method) {
    // The members of a braced initialiser are evaluated from left to right, so the name is drawn
    // before the variant and the random sequence stays fixed.
    Fn f{method ? any(METHOD_NAMES) : function_name(lang), {}, static_cast<int>(pick(4))};
    // Gives zero to three calls. In a method half of them are `self` calls on average: one third
    // from the test here, plus a quarter of the remaining two thirds from random_call().
    for (size_t i = 0, n = pick(4); i < n; ++i)
      f.calls.push_back(method && pick(3) == 0 ? Call{CallKind::self, any(METHOD_NAMES), ""}
                                               : random_call(lang));
    return f;
  }

  Call random_call(const std::string& lang) {
    switch (pick(4)) {
      case 0:
        return Call{CallKind::plain, function_name(lang), ""};
      case 1:
        return Call{CallKind::construct, class_name(lang), any(METHOD_NAMES)};
      case 2:
        return Call{CallKind::self, any(METHOD_NAMES), ""};
      default:
        return Call{CallKind::external, "", ""};
    }
  }

  std::string exported_name(const Src& s) {
    std::vector<std::string> names;
    for (const Cls& c : s.classes)
      if (!c.reopened) names.push_back(c.name);
    for (const Fn& f : s.funcs) names.push_back(f.name);
    return names.empty() ? function_name(s.lang) : any(names);
  }

  std::vector<std::string> peers_of(const std::string& path) const {
    std::vector<std::string> out;
    // Throws if the path is not in the tree, so callers must add a file before asking for its
    // peers.
    const std::string& lang = files.at(path).lang;
    for (const auto& [p, s] : files)
      if (p != path && s.lang == lang) out.push_back(p);
    return out;
  }

  // The pointers lead into the model's own vectors, so that callers edit it in place. They become
  // invalid once a function, method or class is added to or removed from those vectors.
  static std::vector<Fn*> functions_of(Src& s) {
    std::vector<Fn*> out;
    for (Fn& f : s.funcs) out.push_back(&f);
    for (Cls& c : s.classes)
      for (Fn& m : c.methods) out.push_back(&m);
    return out;
  }

  std::mt19937 rng_;
  // Points into the static table of layouts(), so the tree does not own these entries.
  std::vector<const LangLayout*> langs_;
};

}  // namespace strelka2::test_tree
