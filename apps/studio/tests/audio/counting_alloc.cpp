/*
 * Replaces the program's plain operator new and delete with malloc and free, adding one to a
 * per-thread tally while that thread has counting set.
 */
#include "counting_alloc.hpp"

#include <cstdlib>
#include <new>

namespace cw::testing {

thread_local bool counting = false;
thread_local std::size_t allocations = 0;

}  // namespace cw::testing

void* operator new(std::size_t size) {
  if (cw::testing::counting) ++cw::testing::allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
