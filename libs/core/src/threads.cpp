#include "cw/core/threads.hpp"

#include <pthread.h>

#include <exception>

#include "cw/core/log.hpp"

namespace cw {

std::string thread_name(std::string_view name) {
  std::string full = name.starts_with("cw-") ? std::string(name) : "cw-" + std::string(name);
  constexpr std::size_t limit = 15;  // Linux's thread names hold 15 bytes
  if (full.size() <= limit) return full;
  std::size_t cut = limit;
  // Back off over continuation bytes so the name ends on a whole character.
  while (cut > 0 && (static_cast<unsigned char>(full[cut]) & 0xC0) == 0x80) --cut;
  full.resize(cut);
  return full;
}

void name_this_thread(std::string_view name) {
  pthread_setname_np(pthread_self(), thread_name(name).c_str());
}

std::string current_exception_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

void log_escaped(std::string_view thread, std::string_view what) {
  log::error("thread {} ended on an unexpected error: {}", thread, what);
}

}  // namespace cw
