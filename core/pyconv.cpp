/*
 * Converts trees of values to host objects and back without recursion, so nesting depth is bounded
 * by memory and not by the C stack. In both directions a helper turns one node into its
 * counterpart and, for a container, queues it on an explicit stack; a loop then fills the queued
 * containers and queues what it finds inside them. A memo per call maps each shared node to the
 * counterpart already made, which keeps sharing intact. The three public from_python variants are
 * one walk with different switches for unknown types and oversized integers.
 */
#include "core/pyconv.h"

#include <climits>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json.h"

namespace py = pybind11;

namespace core {

namespace {

// A text from UTF-8. Texts that came from the host may hold lone surrogates (kept as
// three-byte sequences); anything still malformed is replaced rather than refused.
PyObject* text_to_python(std::string_view s) {
  // Three attempts, strictest first. The bytes ED A0 80 (a lone U+D800) fail the strict decode and
  // pass the second one; a stray FF fails both and becomes U+FFFD. Each failed attempt leaves an
  // exception pending, which has to be cleared before the next call into the interpreter.
  PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), nullptr);
  if (o) return o;
  PyErr_Clear();
  o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogatepass");
  if (o) return o;
  PyErr_Clear();
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
}

// Returns a new reference in every case, including the None and bool singletons, so callers can
// steal the result uniformly. Containers must be filtered out with is_container first.
PyObject* scalar_to_python(const Value& v) {
  switch (v.kind()) {
    case Kind::None:
      return Py_NewRef(Py_None);
    case Kind::Bool:
      return Py_NewRef(v.as_bool() ? Py_True : Py_False);
    case Kind::Int:
      return PyLong_FromLongLong(v.as_int());
    case Kind::Float:
      return PyFloat_FromDouble(v.as_float());
    case Kind::Str:
      return text_to_python(v.as_str());
    default:
      return nullptr;
  }
}

bool is_container(const Value& v) { return v.is_sequence() || v.is_dict(); }

// Keys repeat across the rows of a document; short ones are made once per call.
constexpr size_t kCachedKeyBytes = 40;

}  // namespace

// An empty HostContainers has null types, which selects the host's plain list and dict.
py::object to_python(const Value& value) { return to_python(value, HostContainers{}); }

py::object to_python(const Value& value, const HostContainers& containers) {
  if (!is_container(value)) {
    PyObject* o = scalar_to_python(value);
    if (!o) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(o);
  }
  // One container being filled: `pos` counts the elements done, and `next` walks a dict in step
  // with it.
  struct Frame {
    const Value* src;
    PyObject* dst;  // borrowed: owned by its parent, or by `root`
    size_t pos;
    Dict::const_iterator next;
    bool append = false;  // a list of a derived class, made empty: filled by appending
  };
  std::vector<Frame> stack;
  std::unordered_map<const void*, PyObject*> memo;  // shared handles made so far (borrowed)
  // The views point into the key strings of the source value, so that value must stay unchanged
  // for the whole call. Each entry owns a reference to its key object.
  std::unordered_map<std::string_view, py::object> keys;

  // A new reference for `v`; a container is created empty-sized and queued for filling.
  auto make = [&](const Value& v) -> PyObject* {
    if (!is_container(v)) return scalar_to_python(v);
    // Only a handle with more than one user can turn up twice, so the memo lookup is skipped for
    // the rest.
    bool shared = v.use_count() > 1;
    if (shared) {
      auto it = memo.find(v.identity());
      if (it != memo.end()) return Py_NewRef(it->second);
    }
    PyObject* o;
    Frame f{&v, nullptr, 0, {}};
    if (v.is_dict()) {
      o = containers.dict_type ? PyObject_CallNoArgs(containers.dict_type) : PyDict_New();
      f.next = static_cast<const Dict&>(v.as_dict()).begin();
    } else if (v.is_tuple()) {
      // Tuples and plain lists are created at full length with null slots, which the loop below
      // fills in place by index.
      o = PyTuple_New(static_cast<Py_ssize_t>(v.size()));
    } else if (containers.list_type) {
      o = PyObject_CallNoArgs(containers.list_type);
      f.append = true;
    } else {
      o = PyList_New(static_cast<Py_ssize_t>(v.size()));
    }
    if (!o) return nullptr;
    // Recorded before any element is converted, so a further occurrence met while this container
    // is still being filled gets the same object.
    if (shared) memo.emplace(v.identity(), o);
    f.dst = o;
    stack.push_back(f);
    return o;
  };
  auto key_object = [&](const std::string& k) -> PyObject* {
    // Long keys bypass the cache: they are decoded each time instead of taking up an entry.
    if (k.size() > kCachedKeyBytes) return text_to_python(k);
    auto it = keys.find(k);
    if (it != keys.end()) return Py_NewRef(it->second.ptr());
    PyObject* o = text_to_python(k);
    if (o) keys.emplace(k, py::reinterpret_borrow<py::object>(o));
    return o;
  };

  py::object root = py::reinterpret_steal<py::object>(make(value));
  if (!root) throw py::error_already_set();
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Value& src = *f.src;
    // An empty container is popped here on its first visit. A child pushed during a step is
    // completed before its parent goes on, since the loop looks only at the top of the stack.
    if (f.pos == src.size()) {
      stack.pop_back();
      continue;
    }
    size_t pos = f.pos++;
    PyObject* dst = f.dst;
    if (src.is_dict()) {
      const Dict::Item& item = *f.next;
      ++f.next;
      // `f` may be invalidated by make() below.
      py::object key = py::reinterpret_steal<py::object>(key_object(item.first));
      if (!key) throw py::error_already_set();
      // PyDict_SetItem takes references of its own, so `key` and `val` release theirs at the end
      // of the block and the dict keeps the value alive while it is being filled.
      py::object val = py::reinterpret_steal<py::object>(make(item.second));
      if (!val || PyDict_SetItem(dst, key.ptr(), val.ptr()) < 0) throw py::error_already_set();
    } else {
      const bool append = f.append;  // `f` may be invalidated by make()
      PyObject* child = make(src.as_list()[pos]);
      if (!child) throw py::error_already_set();
      // PyList_Append adds a reference, so the one from make() is dropped here, also on failure.
      // The SET_ITEM macros in the other branches steal it instead and need a preallocated slot,
      // which a list made by calling a class does not have.
      if (append) {
        const int failed = PyList_Append(dst, child);
        Py_DECREF(child);
        if (failed) throw py::error_already_set();
      } else if (src.is_tuple()) {
        PyTuple_SET_ITEM(dst, static_cast<Py_ssize_t>(pos), child);
      } else {
        PyList_SET_ITEM(dst, static_cast<Py_ssize_t>(pos), child);
      }
    }
  }
  return root;
}

namespace {

[[noreturn]] void raise_type_error(const char* prefix, PyObject* obj, const char* suffix) {
  py::object name = py::reinterpret_steal<py::object>(PyType_GetName(Py_TYPE(obj)));
  std::string n = name ? py::str(name).cast<std::string>() : std::string("?");
  throw py::type_error(prefix + n + suffix);
}

// Copies the text out as UTF-8. The strict call fails for a lone surrogate, and its exception is
// cleared before the second encoding.
std::string text_from_python(PyObject* obj) {
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(obj, &n);
  if (s) return std::string(s, static_cast<size_t>(n));
  // Lone surrogates have no UTF-8 form; keep them as three-byte sequences.
  PyErr_Clear();
  py::object b =
      py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(obj, "utf-8", "surrogatepass"));
  if (!b) throw py::error_already_set();
  return std::string(PyBytes_AS_STRING(b.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(b.ptr())));
}

// A dict key as json.dumps turns it into text.
std::string key_from_python(PyObject* key) {
  // The bool singletons are tested before PyLong_Check because bool is a subclass of int: True
  // would otherwise come out as "1" instead of "true".
  if (PyUnicode_Check(key)) return text_from_python(key);
  if (key == Py_True) return "true";
  if (key == Py_False) return "false";
  if (key == Py_None) return "null";
  if (PyLong_Check(key)) {
    // int's own form, as json.dumps uses it, even for subclasses with their own __str__
    py::object s = py::reinterpret_steal<py::object>(PyLong_Type.tp_repr(key));
    if (!s) throw py::error_already_set();
    return text_from_python(s.ptr());
  }
  if (PyFloat_Check(key)) return json_dumps(Value(PyFloat_AS_DOUBLE(key)));
  raise_type_error("keys must be str, int, float, bool or None, not ", key, "");
}

}  // namespace

namespace {

// The walk behind all from_python variants. `default_str` turns objects of other types into their
// str() text instead of raising, `stringified` receives the type name of the first of them, and
// `clamp_ints` replaces the overflow error by the nearest int64 end.
Value convert_tree(py::handle handle, bool default_str, std::string* stringified,
                   bool clamp_ints) {
  // `dst` is a second handle to the payload already placed in the parent, so filling it later
  // fills the parent's element too. `src` is borrowed from the tree being read.
  struct Frame {
    PyObject* src;
    Value dst;
  };
  std::vector<Frame> stack;
  // Objects with more than one reference may occur again: one handle for all.
  std::unordered_map<PyObject*, Value> memo;

  auto convert = [&](PyObject* o) -> Value {
    if (o == Py_None) return Value();
    // Tested before the integer branch, since a bool passes PyLong_Check as well.
    if (PyBool_Check(o)) return Value(o == Py_True);
    if (PyLong_Check(o)) {
      int overflow = 0;
      // On overflow this sets `overflow` to 1 or -1 and returns -1 without an exception, so -1 is
      // an error only when one is pending. With clamping, 2**63 gives LLONG_MAX and -2**63 - 1
      // gives LLONG_MIN.
      long long i = PyLong_AsLongLongAndOverflow(o, &overflow);
      if (i == -1 && PyErr_Occurred()) throw py::error_already_set();
      if (overflow && clamp_ints) return Value(overflow > 0 ? LLONG_MAX : LLONG_MIN);
      if (overflow) {
        PyErr_SetString(PyExc_OverflowError, "int too big to convert");
        throw py::error_already_set();
      }
      return Value(i);
    }
    if (PyFloat_Check(o)) return Value(PyFloat_AS_DOUBLE(o));
    bool shared = Py_REFCNT(o) > 1;
    if (shared) {
      auto it = memo.find(o);
      if (it != memo.end()) return it->second;
    }
    Value v;
    if (PyUnicode_Check(o)) {
      v = Value(text_from_python(o));
    } else if (PyList_Check(o)) {
      v = Value::new_list();
      v.as_list().reserve(static_cast<size_t>(PyList_GET_SIZE(o)));
      stack.push_back({o, v});
    } else if (PyTuple_Check(o)) {
      v = Value::new_tuple(List());
      v.as_list().reserve(static_cast<size_t>(PyTuple_GET_SIZE(o)));
      stack.push_back({o, v});
    } else if (PyDict_Check(o)) {
      v = Value::new_dict();
      v.as_dict().reserve(static_cast<size_t>(PyDict_GET_SIZE(o)));
      stack.push_back({o, v});
    } else if (default_str) {
      // An empty string stands for "no name yet", so the caller has to pass it in empty to get a
      // name. First means first visited: a container's direct elements come before anything nested
      // in them.
      if (stringified && stringified->empty()) {
        py::object name = py::reinterpret_steal<py::object>(PyType_GetName(Py_TYPE(o)));
        *stringified = name ? py::str(name).cast<std::string>() : std::string("?");
      }
      py::object text = py::reinterpret_steal<py::object>(PyObject_Str(o));
      if (!text) throw py::error_already_set();
      v = Value(text_from_python(text.ptr()));
    } else {
      raise_type_error("Object of type ", o, " is not JSON serializable");
    }
    // The entry exists before the elements of a container are read, so a list that contains itself
    // finds its own handle here and the walk ends.
    if (shared) memo.emplace(o, v);  // a repeated text shares one payload too
    return v;
  };

  Value root = convert(handle.ptr());
  // The frame is moved out before the pop because convert() pushes onto the same stack. Containers
  // are filled last in, first out; this does not affect the order of elements, which is fixed
  // within each container.
  while (!stack.empty()) {
    Frame f = std::move(stack.back());
    stack.pop_back();
    PyObject* o = f.src;
    if (PyDict_Check(o)) {
      Dict& d = f.dst.as_dict();
      Py_ssize_t pos = 0;
      // PyDict_Next lends `k` and `v` without giving up references, so neither is released here.
      // Keys are reduced to text, so 1 and "1" address the same entry.
      PyObject *k, *v;
      while (PyDict_Next(o, &pos, &k, &v)) d.set(key_from_python(k), convert(v));
    } else {
      List& l = f.dst.as_list();
      bool tuple = PyTuple_Check(o);
      Py_ssize_t n = tuple ? PyTuple_GET_SIZE(o) : PyList_GET_SIZE(o);
      for (Py_ssize_t i = 0; i < n; ++i)
        l.push_back(convert(tuple ? PyTuple_GET_ITEM(o, i) : PyList_GET_ITEM(o, i)));
    }
  }
  return root;
}

}  // namespace

Value from_python(py::handle obj) { return convert_tree(obj, false, nullptr, false); }

Value from_python_default_str(py::handle obj, std::string* stringified) {
  return convert_tree(obj, true, stringified, false);
}

Value from_python_clamped(py::handle obj, bool default_str, std::string* stringified) {
  return convert_tree(obj, default_str, stringified, true);
}

}  // namespace core
