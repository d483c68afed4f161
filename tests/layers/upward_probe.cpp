// Must not compile: the C interface layer sits above the framework.
#include "bridge/component.h"
#include "framework/contracts/plugin.h"
