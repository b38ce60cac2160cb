#include "core/pyconv.h"
