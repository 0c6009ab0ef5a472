// The one error type of rendering: what failed, in the words shown to users,
// and the cause below it when there is one.
//
// Plain values; copy and move them between threads freely.
#pragma once

#include <concepts>
#include <expected>
#include <string>
#include <utility>
#include <variant>

#include "cw/core/error_head.hpp"

namespace cw::render {

struct RenderErrorCases {
  // The GPU interface refused or failed: "{message}" or "{message}: {cause}"
  // (the interface's own words).
  struct Gpu {
    std::string message;
    std::string cause;
    friend bool operator==(const Gpu&, const Gpu&) = default;
  };
  // A size beyond the device's limits, or not a finite number: "{message}".
  struct Limit {
    std::string message;
    friend bool operator==(const Limit&, const Limit&) = default;
  };
  // Pixel or table data of the wrong length: "{message}".
  struct InvalidData {
    std::string message;
    friend bool operator==(const InvalidData&, const InvalidData&) = default;
  };
  // "nothing rendered": read-back before any frame was drawn.
  struct NothingRendered {
    friend bool operator==(const NothingRendered&, const NothingRendered&) = default;
  };
  // "the GPU did not finish the frame" within the allowed time.
  struct Timeout {
    friend bool operator==(const Timeout&, const Timeout&) = default;
  };
  // Reading a file: "{message}: {cause}" ("reading /a/b.png: …").
  struct Io {
    std::string message;
    std::string cause;
    friend bool operator==(const Io&, const Io&) = default;
  };
  // An image or table that could not be read: "{message}" or "{message}: {cause}".
  struct Decode {
    std::string message;
    std::string cause;
    friend bool operator==(const Decode&, const Decode&) = default;
  };

  using Case = std::variant<Gpu, Limit, InvalidData, NothingRendered, Timeout, Io, Decode>;
};

struct RenderError : ErrorHead<RenderErrorCases> {
  using ErrorHead::ErrorHead;

  static RenderError gpu(std::string message, std::string cause = {}) {
    return Gpu{std::move(message), std::move(cause)};
  }
  static RenderError limit(std::string message) { return Limit{std::move(message)}; }
  static RenderError invalid_data(std::string message) { return InvalidData{std::move(message)}; }
  static RenderError nothing_rendered() { return NothingRendered{}; }
  static RenderError timeout() { return Timeout{}; }
  static RenderError io(std::string message, std::string cause) {
    return Io{std::move(message), std::move(cause)};
  }
  static RenderError decode(std::string message, std::string cause = {}) {
    return Decode{std::move(message), std::move(cause)};
  }

  // The display text of the case (see each case above).
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const RenderError&, const RenderError&) = default;
};

template <typename T>
using Result = std::expected<T, RenderError>;

}  // namespace cw::render
