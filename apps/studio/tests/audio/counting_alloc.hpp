// Allocations counted on the thread that asks for it: a test sets
// `counting`, runs the code, and reads `allocations`. The replaced global
// operator new is in counting_alloc.cpp, linked once into a test program.
#pragma once

#include <cstddef>

namespace cw::testing {

extern thread_local bool counting;
extern thread_local std::size_t allocations;

}  // namespace cw::testing
