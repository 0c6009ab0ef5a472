// The one error of the OS layer: what a server or the desktop refused, a
// wait given up, a link that is not for the web, a failed system call. Its
// display text is what the screens show after their own context.
//
// Plain values; copy and move them between threads freely.
#pragma once

#include <concepts>
#include <expected>
#include <string>
#include <utility>
#include <variant>

#include "cw/core/error_head.hpp"
#include "cw/core/sys_error.hpp"

namespace cw::platform {

struct ErrorCases {
  // "{text}": what the X server or the sound server answered, or why it
  // cannot be reached ("no X display (DISPLAY)", a PulseAudio error text).
  struct Unavailable {
    std::string text;
    friend bool operator==(const Unavailable&, const Unavailable&) = default;
  };
  // "cancelled": the job stopped the wait.
  struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
  };
  // "timed out"
  struct TimedOut {
    friend bool operator==(const TimedOut&, const TimedOut&) = default;
  };
  // "not a web link: {link}"
  struct NotWebLink {
    std::string link;
    friend bool operator==(const NotWebLink&, const NotWebLink&) = default;
  };
  // "will not open {text}: {why}": not a web link, nor a plain file or
  // folder that opening could not run as a program.
  struct NotOpenable {
    std::string text;
    std::string why;
    friend bool operator==(const NotOpenable&, const NotOpenable&) = default;
  };
  // "no program to open links: {program} is not on PATH"
  struct NoOpener {
    std::string program;
    friend bool operator==(const NoOpener&, const NoOpener&) = default;
  };
  // "could not open the link: {cause}"
  struct StartFailed {
    SysError cause;
    friend bool operator==(const StartFailed&, const StartFailed&) = default;
  };
  // "this system has no settings page for {permission}"
  struct NoSettingsPage {
    std::string permission;
    friend bool operator==(const NoSettingsPage&, const NoSettingsPage&) = default;
  };
  // The system call's own text (SysError::to_string()).
  struct System {
    SysError cause;
    friend bool operator==(const System&, const System&) = default;
  };

  using Case = std::variant<Unavailable, Cancelled, TimedOut, NotWebLink, NoOpener, StartFailed,
                            NoSettingsPage, System, NotOpenable>;
};

struct Error : ErrorHead<ErrorCases> {
  using ErrorHead::ErrorHead;

  static Error unavailable(std::string text) { return Unavailable{std::move(text)}; }
  static Error cancelled() { return Cancelled{}; }
  static Error timed_out() { return TimedOut{}; }
  static Error not_web_link(std::string link) { return NotWebLink{std::move(link)}; }
  static Error not_openable(std::string text, std::string why) {
    return NotOpenable{std::move(text), std::move(why)};
  }
  static Error no_opener(std::string program) { return NoOpener{std::move(program)}; }
  static Error start_failed(SysError cause) { return StartFailed{std::move(cause)}; }
  static Error no_settings_page(std::string permission) { return NoSettingsPage{std::move(permission)}; }
  static Error system(SysError cause) { return System{std::move(cause)}; }

  // The display text of the case (see each case above).
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const Error&, const Error&) = default;
};

template <typename T>
using Result = std::expected<T, Error>;

}  // namespace cw::platform
