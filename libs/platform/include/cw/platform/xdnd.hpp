// Files dragged over one of our windows, by XDND version 5.
//
// The window runner reports drops but not hovering, so the proxy takes the
// drag over: it puts an `XdndProxy` on the window pointing at a hidden window
// of its own, on its own X connection and thread. While a drag that offers
// "text/uri-list" is over the window it asks for the list, answers
// XdndStatus accepting a copy, and keeps the local paths (file: URIs with an
// empty or "localhost" host, no NUL, lists up to 1 MiB); a leave clears
// them, a drop hands them over and answers XdndFinished.
//
// Threads: `take` may be called from any thread; `changed` runs on the
// proxy's thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "cw/platform/error.hpp"

namespace cw::platform {

class XdndProxy {
 public:
  struct Drag {
    std::vector<std::filesystem::path> hovered;  // the files over the window now
    std::vector<std::filesystem::path> dropped;  // dropped since the last take
    bool changed = false;                        // either changed since the last take
  };

  // Takes the drags over `window` (an X11 window on DISPLAY). `changed` is
  // called whenever there is something new to take.
  static Result<std::unique_ptr<XdndProxy>> attach(unsigned long window, std::function<void()> changed);
  ~XdndProxy();
  XdndProxy(const XdndProxy&) = delete;
  XdndProxy& operator=(const XdndProxy&) = delete;

  Drag take();

  struct State;

 private:
  explicit XdndProxy(std::unique_ptr<State> s);
  std::unique_ptr<State> state_;
};

}  // namespace cw::platform
