/*
 * Opens a shared library and looks up symbols in it, keeping failures as text so that one error()
 * call can follow many look-ups.
 */
#include "cw/core/library_table.hpp"

#include <dlfcn.h>

namespace cw {

LibraryTable::LibraryTable(const char* file) : file_(file), handle_(::dlopen(file, RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) {
    const char* why = ::dlerror();
    load_error_ = why != nullptr ? why : file_ + ": cannot be opened";
  }
}

void* LibraryTable::symbol(const char* name) const {
  return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

std::string LibraryTable::error() const {
  // Without a library no symbol can be found, so the load error goes first.
  if (!opened()) return load_error_;
  if (!missing_.empty()) return file_ + ": no " + missing_;
  return {};
}

}  // namespace cw
