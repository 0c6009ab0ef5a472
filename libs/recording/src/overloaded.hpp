// A visitor made of lambdas, one per case of a variant.
#pragma once

namespace cw::recording {

template <class... Ts>
struct overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace cw::recording
