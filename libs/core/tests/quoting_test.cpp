#include "cw/core/quoting.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cw {
namespace {

TEST(DebugQuoted, EscapesWhatALogWouldNotShow) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\"\\\n\r\t", R"("say \"hi\"\\\n\r\t")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"\x01\x1F\x7F", R"("\u{1}\u{1f}\u{7f}")"},
      // Kept: letters, symbols and visible spaces beyond ASCII.
      {"caf\xC3\xA9 \xE2\x80\x8A \xF0\x9F\x8E\xA5", "\"caf\xC3\xA9 \xE2\x80\x8A \xF0\x9F\x8E\xA5\""},
      // C1 control, soft hyphen, zero-width space, right-to-left override,
      // invisible separator, byte order mark.
      {"\xC2\x85\xC2\xAD\xE2\x80\x8B\xE2\x80\xAE\xE2\x81\xA3\xEF\xBB\xBF",
       R"("\u{85}\u{ad}\u{200b}\u{202e}\u{2063}\u{feff}")"},
      // Ill-formed UTF-8, byte by byte: a stray byte, an overlong form, a
      // surrogate and a character cut short.
      {"\xFF", R"("\xFF")"},
      {"\xC0\xAF", R"("\xC0\xAF")"},
      {"\xED\xA0\x80", R"("\xED\xA0\x80")"},
      {"ok \xE2\x82", R"("ok \xE2\x82")"},
      {std::string("\xE2\x82") + "a", R"("\xE2\x82a")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(debug_quoted(c.text), c.quoted) << c.quoted;
    std::string out = "x=";
    append_debug_quoted(out, c.text);
    EXPECT_EQ(out, "x=" + c.quoted);
  }
}

}  // namespace
}  // namespace cw
