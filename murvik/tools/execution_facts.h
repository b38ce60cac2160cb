#pragma once
// The recorded execution of the last traced run as compact statements: each ambiguous
// call site the run resolved (with the alternatives it was chosen from) and each
// runtime-only call, each with up to two distinct example calls and their real values;
// the traceback tail when the run raised. Pure: reads its arguments, keeps nothing.
//
// A fact entry without caller, callee or count, a candidate edge without its keys, or an
// example whose args is not a map throws selvane::KeyError / selvane::TypeError.
#include "core/value.h"

namespace murvik::tools {

// `about`: a list of texts (filter over callers and callees), or None for all facts.
core::Value execution_facts(const core::Value& recorded, const core::Value& about);

}  // namespace murvik::tools
