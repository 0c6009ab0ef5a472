/*
 * Turns a platform error into one line of text, with the text of an underlying cause passed on
 * where there is one.
 */
#include "cw/platform/error.hpp"

#include "cw/core/overloaded.hpp"

namespace cw::platform {

std::string Error::to_string() const {
  // The overload set has no catch-all, so an alternative added to the variant needs its own text
  // here before this compiles.
  return std::visit(
      Overloaded{
          [](const Unavailable& e) { return e.text; },
          [](const Cancelled&) { return std::string("cancelled"); },
          [](const TimedOut&) { return std::string("timed out"); },
          [](const NotWebLink& e) { return "not a web link: " + e.link; },
          [](const NoOpener& e) { return "no program to open links: " + e.program + " is not on PATH"; },
          [](const StartFailed& e) { return "could not open the link: " + e.cause.to_string(); },
          [](const NoSettingsPage& e) { return "this system has no settings page for " + e.permission; },
          [](const System& e) { return e.cause.to_string(); },
          [](const NotOpenable& e) { return "will not open " + e.text + ": " + e.why; },
      },
      value);
}

}  // namespace cw::platform
