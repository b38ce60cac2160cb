#pragma once
// Python bindings of the re-analysis and the caches (module files only).
#include <pybind11/pybind11.h>

#include "murvik/reanalysis/reanalyze.h"

namespace murvik {

// Registers the ParseCache handle type, the re-analysis functions, the signature and
// sweep, both caches and their constants on the module.
void bind_reanalysis(pybind11::module_& m);

// What the re-analysis reads of a host session object (None: no session): its
// `_parse_cache`, whether its `edit_config` is set, its live index's raw artifact.
ReanalysisSession reanalysis_session_of(pybind11::handle session);

// A diagnostic line to the host's sys.stderr (the process's own when that fails).
void host_stderr_line(std::string_view line);

}  // namespace murvik
