# The fuzz build (VORTALIS_FUZZ=ON, clang++): every library is compiled with
# libFuzzer's coverage instrumentation and AddressSanitizer, and the targets of
# fuzz/CMakeLists.txt join the build. Included from the top-level list before
# any package folder is added, so the options reach every target.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "VORTALIS_FUZZ needs clang++ (libFuzzer): configure with "
                      "-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang, or use fuzz/run")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
# clang 14 finds no std::expected in libstdc++ 12 (see fuzz/compat/expected).
include_directories(BEFORE SYSTEM ${CMAKE_SOURCE_DIR}/fuzz/compat)
list(APPEND package_lists ${CMAKE_SOURCE_DIR}/fuzz/CMakeLists.txt)
