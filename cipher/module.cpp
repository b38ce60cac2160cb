// The `cipher` module: converts host objects, calls the cache cipher, raises its errors
// as the host's.
#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

#include "cipher/container.h"
#include "core/pyconv.h"

namespace py = pybind11;

namespace {

py::bytes to_bytes(std::string_view s) { return py::bytes(s.data(), s.size()); }

// A read-only view of a bytes-like argument, held for the length of the call.
class BytesArg {
 public:
  explicit BytesArg(py::handle obj) {
    if (PyObject_GetBuffer(obj.ptr(), &view_, PyBUF_SIMPLE) != 0) {
      PyErr_Clear();
      throw py::type_error(std::string("a bytes-like object is required, not '") +
                           Py_TYPE(obj.ptr())->tp_name + "'");
    }
  }
  ~BytesArg() { PyBuffer_Release(&view_); }
  BytesArg(const BytesArg&) = delete;
  BytesArg& operator=(const BytesArg&) = delete;
  std::string_view view() const {
    return {static_cast<const char*>(view_.buf), static_cast<size_t>(view_.len)};
  }

 private:
  Py_buffer view_{};
};

// Raises the host error for a failure. Text that is not UTF-8 or not JSON is handed to
// the host's own decoder and parser so that the caller sees their exact exceptions; should
// the host accept what ours refused, its value is the result.
py::object raise_error(const cipher::Error& e, std::string_view bytes) {
  switch (e.kind) {
    case cipher::ErrorKind::Unicode:
    case cipher::ErrorKind::Json: {
      py::object text = to_bytes(bytes).attr("decode")("utf-8");
      return py::module_::import("json").attr("loads")(text);
    }
    case cipher::ErrorKind::OS: {
      py::object exc =
          py::module_::import("builtins").attr("OSError")(e.os_errno, e.message, e.filename);
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
      throw py::error_already_set();
    }
    default:
      throw py::value_error(e.message);
  }
}

cipher::Key require_key() {
  cipher::KeyResult k = cipher::load_key();
  if (!k.key) {
    raise_error(k.error, {});
    throw py::value_error(k.error.message);  // key failures are never text errors
  }
  return *k.key;
}

}  // namespace

PYBIND11_MODULE(cipher, m) {
  m.attr("_MAGIC") = to_bytes(cipher::MAGIC);

  m.def(
      "encrypt",
      [](py::handle obj) -> py::object {
        core::Value value = core::from_python(obj);
        cipher::Key key = require_key();
        cipher::Result<std::string> r;
        {
          py::gil_scoped_release unlocked;
          r = cipher::encrypt(key, value);
        }
        if (!r.value) return raise_error(r.error, {});
        return to_bytes(*r.value);
      },
      py::arg("obj"));
  m.def(
      "decrypt",
      [](py::handle data) -> py::object {
        BytesArg bytes(data);
        std::string_view in = bytes.view();
        cipher::Result<core::Value> r;
        if (in.substr(0, cipher::MAGIC.size()) == cipher::MAGIC) {
          cipher::Key key = require_key();
          py::gil_scoped_release unlocked;
          r = cipher::decrypt(in, key);
        } else {
          py::gil_scoped_release unlocked;
          r = cipher::decrypt(in);
        }
        if (!r.value) {
          // A payload that passed the check is never bad text; only plain caches get here.
          return raise_error(r.error, in);
        }
        return core::to_python(*r.value);
      },
      py::arg("data"));
  m.def(
      "_hmac",
      [](py::handle data) {
        BytesArg bytes(data);
        cipher::Result<cipher::Digest> r = cipher::hmac(require_key(), bytes.view());
        if (!r.value) {
          raise_error(r.error, {});
          throw py::value_error(r.error.message);
        }
        return to_bytes(
            std::string_view(reinterpret_cast<const char*>(r.value->data()), r.value->size()));
      },
      py::arg("data"));
  m.def(
      "_keystream",
      [](py::handle nonce, py::int_ n) {
        BytesArg bytes(nonce);
        long long length = n.cast<long long>();
        if (length <= 0) return to_bytes({});
        cipher::Key key = require_key();
        cipher::Result<std::string> r;
        {
          py::gil_scoped_release unlocked;
          r = cipher::keystream(key, bytes.view(), static_cast<size_t>(length));
        }
        if (!r.value) {
          raise_error(r.error, {});
          throw py::value_error(r.error.message);
        }
        return to_bytes(*r.value);
      },
      py::arg("nonce"), py::arg("n"));
  m.def(
      "_xor",
      [](py::handle a, py::handle b) {
        BytesArg left(a);
        BytesArg right(b);
        std::optional<std::string> out = cipher::xor_bytes(left.view(), right.view());
        if (!out) {
          PyErr_SetString(PyExc_OverflowError, "int too big to convert");
          throw py::error_already_set();
        }
        return to_bytes(*out);
      },
      py::arg("a"), py::arg("b"));
}
