/*
 * Exposes the provider requests to Python and carries their errors across. Each request binding
 * converts the Python request to a core::Value under the interpreter lock, runs the HTTP call
 * inside unlocked, and converts the result once the lock is held again; meanwhile the signal poll
 * takes the lock briefly. An APIError that leaves a binding is rebuilt as the Python class held in
 * api_error_type, which bind_provider sets before it registers the translator.
 */
#include "murvik/chat/provider_py.h"

#include <string>

#include <pybind11/eval.h>

#include "core/pyconv.h"
#include "murvik/tools/tools_py.h"

namespace py = pybind11;

namespace murvik::chat {

namespace {

// args stay (status, body), so the exception pickles and compares as hosts expect.
constexpr const char* kApiErrorSource = R"(
class APIError(Exception):
    """A model provider answered with an HTTP error status, or no answer came.

    `status` is the HTTP status, or 0 when the request got no answer (refused, reset,
    cut midway); `body` is the reply's text, or for status 0 the transport's error text.
    """

    def __init__(self, status, body):
        super().__init__(status, body)
        self.status = status
        self.body = body

    def __str__(self):
        if self.status == 0:
            return "no answer from the provider: %s" % (self.body,)
        return "the provider answered HTTP %s: %s" % (self.status, self.body)
)";

// Set once at load; kept for the life of the process like the module itself.
PyObject* api_error_type = nullptr;

// Invalid UTF-8 becomes replacement characters, so an error page in another encoding can still be
// raised as an APIError.
py::object decoded(const std::string& bytes) {
  PyObject* s = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "replace");
  if (!s) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(s);
}

Endpoint endpoint(std::string base_url, std::string api_key) {
  return Endpoint{std::move(base_url), std::move(api_key)};
}

}  // namespace

PollFn python_signal_poll() {
  return [] {
    py::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  };
}

void bind_provider(py::module_& m) {
  init_provider_transport();

  py::dict scope;
  // Python takes a class's __module__ from this entry, and pickle looks the class up again under
  // that name.
  scope["__name__"] = "murvik";
  py::exec(kApiErrorSource, scope);
  py::object cls = scope["APIError"];
  m.attr("APIError") = cls;
  // release() hands over the reference without dropping it, so the raw pointer stays valid after
  // cls is gone.
  api_error_type = cls.release().ptr();

  // Exceptions of other types escape this catch, and pybind11 then offers them to the next
  // translator.
  py::register_local_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const APIError& e) {
      py::object error = py::reinterpret_borrow<py::object>(api_error_type)(e.status(), decoded(e.body()));
      PyErr_SetObject(api_error_type, error.ptr());
    }
  });

  m.def(
      "_anthropic_messages_create",
      [](std::string base_url, std::string api_key, py::handle request) {
        core::Value body = core::from_python(request);
        core::Value reply = unlocked([&] {
          return anthropic_messages_create(endpoint(std::move(base_url), std::move(api_key)),
                                           body, python_signal_poll());
        });
        return core::to_python(reply);
      },
      py::arg("base_url"), py::arg("api_key"), py::arg("request"));

  m.def(
      "_openai_stream_chat",
      [](std::string base_url, std::string api_key, py::handle request) {
        core::Value body = core::from_python(request);
        // Chunks are gathered as C++ values because Python objects must not be touched without the
        // lock; an exception discards those gathered so far.
        core::Value chunks = core::Value::new_list();
        unlocked([&] {
          openai_stream_chat(
              endpoint(std::move(base_url), std::move(api_key)), body,
              [&](const core::Value& chunk) { chunks.as_list().push_back(chunk); },
              python_signal_poll());
        });
        return core::to_python(chunks);
      },
      py::arg("base_url"), py::arg("api_key"), py::arg("request"));

  m.def("_anthropic_base_url", [] { return anthropic_base_url(); });
}

}  // namespace murvik::chat
