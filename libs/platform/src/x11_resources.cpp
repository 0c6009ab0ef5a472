/*
 * Reads window properties as lists of longs or as text, and parses the dpi setting out of the root
 * window's resource text. The readers check the type and format the server reports before they use
 * the data, and free Xlib's buffer after a successful call. A property that is missing or of the
 * wrong shape gives an empty result, not an error.
 */
#include "x11_resources.hpp"

#include <X11/Xatom.h>

#include <charconv>
#include <cmath>
#include <string_view>

namespace cw::platform::x11 {

Atom atom(Display* display, const char* name) {
  return XInternAtom(display, name, False);
}

std::vector<unsigned long> long_property(Display* display, Window window, Atom property, Atom type,
                                         long max_items) {
  Atom actual_type = 0;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(display, window, property, 0, max_items, False, type, &actual_type, &actual_format,
                         &count, &remaining, &data) != Success)
    return out;
  // On a type mismatch Xlib still reports Success, but with the actual type and no items.
  if (data != nullptr && actual_type == type && actual_format == 32) {
    // Xlib hands 32-bit items out as longs.
    auto* items = reinterpret_cast<unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data != nullptr) XFree(data);
  return out;
}

std::optional<std::string> text_property(Display* display, Window window, Atom property) {
  Atom actual_type = 0;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, max_property_units, False, AnyPropertyType,
                         &actual_type, &actual_format, &count, &remaining, &data) != Success)
    return std::nullopt;
  std::optional<std::string> out;
  // With format 8 the count is in bytes. A property that exists but is empty gives an empty
  // string, not nullopt.
  if (data != nullptr && actual_type != None && actual_format == 8)
    out = std::string(reinterpret_cast<const char*>(data), count);
  if (data != nullptr) XFree(data);
  return out;
}

double xft_dpi(Display* display) {
  auto resources = text_property(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER);
  if (!resources) return 0;
  std::string_view rest = *resources;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    constexpr std::string_view key = "Xft.dpi:";
    // The first matching line decides; the lines after it are not looked at.
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    double dpi = 0;
    auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), dpi);
    // from_chars also accepts "inf" and "nan", hence the finite check. It stops at the first
    // character that is not part of the number, so "144x" gives 144.
    if (ec != std::errc{} || !std::isfinite(dpi) || dpi < 0) return 0;
    return dpi;
  }
  return 0;
}

}  // namespace cw::platform::x11
