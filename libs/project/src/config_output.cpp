/*
 * Turns the output aspect ratio between its text, JSON and label forms, and holds the record table
 * of the output section. Text passes through from_text(), which accepts just finite ratios parts
 * above 0, while a JSON number is stored unchecked by the codec. Code that needs a usable ratio
 * therefore goes through ratio_in_use(), as the label does.
 */
#include <locale.h>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "config_codecs.hpp"
#include "cw/core/quoting.hpp"
#include "cw/core/unicode.hpp"
#include "cw/project/config.hpp"

namespace cw::project {
namespace {

// Folds only A to Z, so the result does not depend on the locale and bytes outside ASCII must
// match exactly.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Whether `t` is a decimal number: a sign, digits with at most one point (one
// digit at least), an optional exponent; or inf, infinity, nan in any case.
bool is_number_text(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::string_view rest = t.substr(i);
  if (ascii_equal_ignoring_case(rest, "inf") || ascii_equal_ignoring_case(rest, "infinity") ||
      ascii_equal_ignoring_case(rest, "nan"))
    return true;
  // Counts digits on both sides of the point, so "5." and ".5" pass and "." does not. A second
  // point ends the loop, and the final length check then refuses "1.2.3".
  std::size_t digits = 0;
  bool point = false;
  for (; i < t.size(); ++i) {
    if (is_digit(t[i])) {
      ++digits;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < t.size() && is_digit(t[i])) {
      ++i;
      ++exponent_digits;
    }
    if (exponent_digits == 0) return false;
  }
  return i == t.size();
}

// The number of `t` when it is one and is finite and above 0. Too large a
// number reads as infinite and too small a one as 0, and both are refused; a
// subnormal result passes.
std::optional<double> positive_number(std::string_view t) {
  // Checked first because strtod alone would also take hexadecimal text and stop quietly at
  // trailing characters.
  if (!is_number_text(t)) return std::nullopt;
  // strtod follows the locale's decimal point; read in the C locale.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  // strtod_l needs a terminated string, which a view into a longer text does not give.
  std::string text(t);
  double d = strtod_l(text.c_str(), nullptr, c_locale);
  if (!std::isfinite(d) || !(d > 0)) return std::nullopt;
  return d;
}

std::string aspect_error(std::string_view text) {
  return "aspect ratio must be \"auto\" or width / height as a number, not " + debug_quoted(text);
}

}  // namespace

// Gives nothing for the automatic case and also for a stored ratio that is zero, negative or not
// finite, so such a value acts as automatic without being changed.
std::optional<double> OutputAspect::ratio_in_use() const {
  const auto* r = std::get_if<Ratio>(&value);
  if (!r || !std::isfinite(r->value) || !(r->value > 0)) return std::nullopt;
  return r->value;
}

std::expected<OutputAspect, std::string> OutputAspect::from_text(std::string_view text) {
  std::string_view t = unicode::trim_white_space(text);
  if (ascii_equal_ignoring_case(t, "auto")) return automatic();
  // Splits at the first divider: "16:9" gives 16 and 9, so about 1.778, and spaces around either
  // part are trimmed. In "16:9:1" the second part is "9:1", which is no number, so the text is
  // refused.
  std::size_t divider = t.find_first_of(":xX/");
  if (divider != std::string_view::npos) {
    auto width = positive_number(unicode::trim_white_space(t.substr(0, divider)));
    auto height = positive_number(unicode::trim_white_space(t.substr(divider + 1)));
    if (width && height) return ratio(*width / *height);
    // The error quotes the text as given, before trimming.
    return std::unexpected(aspect_error(text));
  }
  if (auto r = positive_number(t)) return ratio(*r);
  return std::unexpected(aspect_error(text));
}

std::string aspect_ratio_label(const OutputAspect& aspect) {
  auto ratio = aspect.ratio_in_use();
  if (!ratio) return "Auto";
  struct Named {
    double ratio;
    const char* label;
  };
  static constexpr Named named[] = {
      {16.0 / 9.0, "Wide 16:9"},     {1.0, "Square 1:1"},     {4.0 / 3.0, "Classic 4:3"},
      {9.0 / 16.0, "Vertical 9:16"}, {3.0 / 4.0, "Tall 3:4"}, {4.0 / 5.0, "Portrait 4:5"},
  };
  // The tolerance lets a rounded ratio keep its name: 1.7777778 differs from 16/9 by about 2e-8
  // and reads "Wide 16:9", while 1.778 is about 2e-4 away and is shown as "1.778".
  for (const auto& n : named)
    if (std::fabs(*ratio - n.ratio) < 1e-6) return n.label;
  return fmt::format("{:.3f}", *ratio);
}

const json::Record<OutputConfig>& OutputConfig::record() {
  using O = OutputConfig;
  static const json::Record<O> r{"OutputConfig",
                                 {
                                     json::field("aspectRatio", &O::aspect_ratio),
                                     json::field("paddingRatio01", &O::padding_ratio01),
                                     json::field("avoidEmptyZoomArea", &O::avoid_empty_zoom_area),
                                 },
                                 {.extras = &O::extras}};
  return r;
}

}  // namespace cw::project

namespace cw::json {

Result<project::OutputAspect> Codec<project::OutputAspect>::read(const Value& v) {
  // Not checked for sign or size, so a 0 from a file is kept and written back as 0.
  if (v.is_number()) return project::OutputAspect::ratio(v.as_number());
  if (v.is_string()) {
    auto a = project::OutputAspect::from_text(v.as_string());
    if (!a) return std::unexpected(Error{std::move(a.error())});
    return *a;
  }
  return std::unexpected(Error{"data did not match any variant of untagged enum Raw"});
}

Value Codec<project::OutputAspect>::write(const project::OutputAspect& a) {
  if (const auto* r = std::get_if<project::OutputAspect::Ratio>(&a.value)) return Value(r->value);
  return Value("auto");
}

}  // namespace cw::json
