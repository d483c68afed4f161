// Compiles: the framework's own headers are on a framework library's path.
#include "framework/contracts/plugin.h"
#include "framework/process/context.h"
