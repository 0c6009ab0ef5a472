/*
 * Turns a render error into text by visiting its variant; a cause, where the kind has one, follows
 * the message.
 */
#include "cw/render/error.hpp"

namespace cw::render {

namespace {

std::string joined(const std::string& message, const std::string& cause) {
  // An empty cause adds no colon, so the message stands alone.
  return cause.empty() ? message : message + ": " + cause;
}

}  // namespace

std::string RenderError::to_string() const {
  // There is no catch-all, so an alternative that no overload accepts fails to compile.
  struct Display {
    std::string operator()(const Gpu& e) const { return joined(e.message, e.cause); }
    std::string operator()(const Limit& e) const { return e.message; }
    std::string operator()(const InvalidData& e) const { return e.message; }
    std::string operator()(const NothingRendered&) const { return "nothing rendered"; }
    std::string operator()(const Timeout&) const { return "the GPU did not finish the frame"; }
    std::string operator()(const Io& e) const { return joined(e.message, e.cause); }
    std::string operator()(const Decode& e) const { return joined(e.message, e.cause); }
  };
  return std::visit(Display{}, value);
}

}  // namespace cw::render
