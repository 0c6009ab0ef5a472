#include "ids.hpp"

#include <cstdint>
#include <random>
#include <string_view>

namespace cw::engine::detail {

std::string new_id() {
  static constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string id;
  id.reserve(10);
  while (id.size() < 10) {
    std::uint64_t bits = random();
    // Six bits a draw; 62 and 63 are skipped so every character is as likely.
    for (int i = 0; i < 10 && id.size() < 10; ++i, bits >>= 6)
      if (auto v = bits & 63; v < digits.size()) id.push_back(digits[v]);
  }
  return id;
}

}  // namespace cw::engine::detail
