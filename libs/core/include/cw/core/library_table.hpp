// A system library opened by name at run time and its table of entry points
// filled from it: libcrypto, libcurl and libpulse are opened this way at
// their first use instead of being bound when the program loads.
//
//   LibraryTable table("libpulse.so.0");
//   table.get(lib.pa_context_new, "pa_context_new");
//   if (!table.complete()) … table.error() …
//
// The library stays open for the rest of the process (the entries point into
// it). Not thread-safe itself: fill a table once, inside a function-local
// static's initialiser.
#pragma once

#include <string>

namespace cw {

class LibraryTable {
 public:
  explicit LibraryTable(const char* file);

  // The entry point `name` into `entry`; null when the library lacks it (or
  // did not open), and the first such name is kept.
  template <typename F>
  void get(F*& entry, const char* name) {
    entry = reinterpret_cast<F*>(symbol(name));
    if (entry == nullptr && missing_.empty()) missing_ = name;
  }

  // The library opened and every entry asked for was found.
  [[nodiscard]] bool complete() const { return opened() && missing_.empty(); }
  [[nodiscard]] bool opened() const { return handle_ != nullptr; }
  // The first entry not found; empty when none is missing.
  [[nodiscard]] const std::string& missing() const { return missing_; }
  // Empty when complete(); else the loader's text, or "<file>: no <name>".
  [[nodiscard]] std::string error() const;

 private:
  void* symbol(const char* name) const;

  std::string file_;
  void* handle_ = nullptr;
  std::string load_error_;
  std::string missing_;
};

}  // namespace cw
