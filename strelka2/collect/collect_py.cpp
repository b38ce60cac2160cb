// The collectors' internal test entry for the strelka2 module.
#include "strelka2/collect/collect_py.h"

#include "core/pyconv.h"
#include "strelka2/collect/test_entry.h"

namespace strelka2 {

void bind_collect(pybind11::module_& m) {
  m.def(
      "_collector_records",
      [](std::string source, std::string language) {
        core::Value records;
        {
          // The inner scope ends before to_python runs, so the GIL is held again when Python
          // objects are made. The records variable is declared outside it to carry the result
          // across.
          pybind11::gil_scoped_release unlocked;
          records = _collector_records(std::move(source), language);
        }
        return core::to_python(records);
      },
      pybind11::arg("source"), pybind11::arg("language"),
      "Internal: every collector's records for one source text.");
}

}  // namespace strelka2
