// What the processor the code runs on offers beyond the instruction set the
// build targets, for kernels that pick a wider path where it is there.
#pragma once

namespace velkin {

// [any thread] Whether the processor runs AVX2 instructions and the system
// keeps their registers across switches; asked once for the process.
bool HaveAvx2();

// [any thread] The same for the AVX-512 foundation with its byte and word
// instructions and its 128- and 256-bit forms (F, BW and VL).
bool HaveAvx512();

}  // namespace velkin
