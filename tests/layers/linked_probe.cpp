// Compiles: the framework's own headers are on a framework library's path.
#include "framework/plugin/plugin.h"
#include "framework/process/context.h"
