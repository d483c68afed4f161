// What the processor the code runs on offers beyond the instruction set the
// build targets, for kernels that pick a wider path where it is there.
#pragma once

namespace velkin {

// [any thread] Whether the processor runs AVX2 instructions and the system
// keeps their registers across switches; asked once for the process.
bool HaveAvx2();

}  // namespace velkin
