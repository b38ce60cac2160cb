#pragma once
// The web anchor index's native API.
#include "tresk/analyze.h"
#include "tresk/anchors.h"
#include "tresk/cascade.h"
#include "tresk/command_line.h"
#include "tresk/css_scanner.h"
#include "tresk/html_scanner.h"
#include "tresk/js_lookups.h"
#include "tresk/python_strings.h"
#include "tresk/selectors.h"
