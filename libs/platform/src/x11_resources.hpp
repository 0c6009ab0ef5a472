// Small readers over one X connection, shared by the desktop modules.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cw::platform::x11 {

// Longest property read, in 32-bit units: titles and lists are outside input.
inline constexpr long max_property_units = 64 * 1024;

Atom atom(Display* display, const char* name);

// A property of 32-bit items (CARDINAL, WINDOW, ATOM), at most `max_items`.
std::vector<unsigned long> long_property(Display* display, Window window, Atom property, Atom type,
                                         long max_items = max_property_units);
// A text property of any 8-bit type, at most max_property_units * 4 bytes.
std::optional<std::string> text_property(Display* display, Window window, Atom property);

// Xft.dpi from the root window's resources, or 0 when unset or unreadable.
double xft_dpi(Display* display);

}  // namespace cw::platform::x11
