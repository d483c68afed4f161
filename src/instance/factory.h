// Factory call-ins: what the plug-in factory's C table forwards to. Each one
// is a fault barrier of its own (see barrier.h).
//
// [main thread] All of them; they read the class registry lock-free.
#pragma once

#include <cstdint>

#include "instance/callins.h"
#include "vst3/base.h"

namespace velkin::instance {

// Fills the factory information fields by the char8 copy rule and sets flags
// to kUnicode. A fault leaves the fields as far as they were written.
void GetFactoryInfo(char (&vendor)[64], char (&url)[256], char (&email)[128], int32_t& flags);

// The number of registered classes; 0 before registration (and on a fault).
int32_t CountClasses();

// Fills one class's record, which the caller has zeroed: kResultFalse for an
// index out of range (or a fault), else kResultOk.
Steinberg_tresult GetClassInfo(int32_t index, char (&cid)[16], int32_t& cardinality,
                               char (&category)[32], char (&name)[64]);

// A new registered instance of the class whose 16-byte ID equals cid; 0 when
// no class matches, when the class produces no instance, or on a fault. The
// C layer wraps it in a component object, and releases it with
// ReleaseComponent (callins.h) when that fails or the object goes.
InstanceID CreateInstance(const char* cid);

}  // namespace velkin::instance
