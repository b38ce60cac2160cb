#include "core/syntax.h"
