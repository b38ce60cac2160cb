#include "core/argparse.h"
