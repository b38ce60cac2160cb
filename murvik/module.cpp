// The `murvik` module: its start-up, then the bindings of each area.
#include <pybind11/pybind11.h>

#include "murvik/chat/chat_py.h"
#include "murvik/chat/companions_py.h"
#include "murvik/chat/provider_py.h"
#include "murvik/chat/session_py.h"
#include "murvik/chat/startup_py.h"
#include "murvik/index/index_py.h"
#include "murvik/index/queries_py.h"
#include "murvik/index/retire.h"
#include "murvik/index/sources_py.h"
#include "murvik/reanalysis/cache_prefetch.h"
#include "murvik/reanalysis/checkpoint.h"
#include "murvik/reanalysis/reanalysis_py.h"
#include "murvik/tools/tools_py.h"
#include "murvik/tools/writepath_py.h"
#include "selvane/errors.h"

namespace py = pybind11;

PYBIND11_MODULE(murvik, m) {
  py::register_local_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const selvane::KeyError& e) {
      py::str key(e.key().data(), e.key().size());
      PyErr_SetObject(PyExc_KeyError, key.ptr());
    } catch (const selvane::TypeError& e) {
      PyErr_SetString(PyExc_TypeError, e.what());
    }
  });
  murvik::start_up(m);
  murvik::bind_chat_constants(m);
  murvik::CodeIndexClass index = murvik::bind_code_index(m);
  murvik::bind_queries(m, index);
  murvik::bind_sources(m, index);
  murvik::bind_reanalysis(m);
  murvik::bind_tools(m);
  murvik::bind_write_path(m);
  murvik::bind_chat(m);
  murvik::chat::bind_provider(m);
  murvik::bind_chat_session(m);
  // Old indexes end on threads of their own while the interpreter runs. At exit the
  // teardowns, the checkpoints and the cache prefetches under way finish first (a
  // checkpoint that was due is not lost), and later teardowns run where they happen.
  murvik::retire_on_worker(true);
  m.def("_end_background_work", [] {
    pybind11::gil_scoped_release unlocked;
    murvik::retire_on_worker(false);
    murvik::wait_for_retired_indexes();
    murvik::wait_for_checkpoints();
    murvik::wait_for_cache_prefetches();
    murvik::wait_for_host_releases();
  });
  pybind11::module_::import("atexit").attr("register")(m.attr("_end_background_work"));
  murvik::bind_companions(m);
}
