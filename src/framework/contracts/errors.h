// Error values shared by the framework's contracts (processor, editor); the
// host bridge maps them to its own codes.
#pragma once

#include "base/error.h"

namespace velkin::framework {

extern const Error ErrNotImplemented;   // "not implemented"
extern const Error ErrInvalidArgument;  // "invalid argument"

}  // namespace velkin::framework
