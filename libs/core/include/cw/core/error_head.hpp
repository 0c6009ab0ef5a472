// The head every library's error shares: the error is one of its cases,
// made from any case, asked with is<C>() and get_if<C>(). The cases sit in
// a struct of their own that names them and the variant `Case`, so that
// the error keeps naming them as its own (MediaError::Io):
//
//   struct MediaErrorCases {
//     struct Io { ... };
//     using Case = std::variant<Io, ...>;
//   };
//   struct MediaError : ErrorHead<MediaErrorCases> {
//     using ErrorHead::ErrorHead;
//     ...
//   };
#pragma once

#include <concepts>
#include <utility>
#include <variant>

namespace cw {

template <typename Cases>
struct ErrorHead : Cases {
  using Case = typename Cases::Case;
  Case value;

  template <typename C>
  requires std::constructible_from<Case, C&&> ErrorHead(C&& c) : value(std::forward<C>(c)) {}

  template <typename C>
  [[nodiscard]] bool is() const {
    return std::holds_alternative<C>(value);
  }
  template <typename C>
  [[nodiscard]] const C* get_if() const {
    return std::get_if<C>(&value);
  }
  friend bool operator==(const ErrorHead& a, const ErrorHead& b) { return a.value == b.value; }
};

}  // namespace cw
