// UTF-8 and the few Unicode rules the program applies to its texts: validity,
// counting and cutting in scalar values, white space, letter and number
// classes, and full case mapping (through ICU).
//
// Texts are UTF-8 in std::string / std::string_view. Wherever a function
// meets an ill-formed sequence it treats it as one U+FFFD, the sequence being
// the longest prefix of a well-formed character (at least one byte), as
// Unicode recommends, so a cut-off character counts as one fault.
//
// Every function is pure and may be called from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cw::unicode {

inline constexpr char32_t replacement_character = U'\uFFFD';

struct Decoded {
  char32_t scalar = replacement_character;  // U+FFFD for an ill-formed sequence
  std::size_t length = 0;                   // bytes taken: at least 1 unless the text is empty
  bool well_formed = false;
};

// The character at the start of `text`; {U+FFFD, 0, false} for an empty text.
Decoded decode_first(std::string_view text);
// The character that ends `text`; {U+FFFD, 0, false} for an empty text.
Decoded decode_last(std::string_view text);

// Removes the first character from `text` and returns it (U+FFFD for an
// ill-formed sequence). `text` must not be empty.
char32_t pop_front(std::string_view& text);

bool is_valid_utf8(std::string_view text);
// `text` with each ill-formed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// Appends the UTF-8 form of `c` (U+FFFD for a surrogate or a value past U+10FFFF).
void append_utf8(std::string& out, char32_t c);

// The number of Unicode scalar values in `text`.
std::size_t scalar_count(std::string_view text);
// The first `count` characters of `text` (all of it when it has fewer).
std::string_view first_scalars(std::string_view text, std::size_t count);
// The longest start of `text` of at most `max_bytes` bytes that ends on a
// whole character: how a name is cut to fit a file system's name limit.
std::string_view first_bytes(std::string_view text, std::size_t max_bytes);

// Unicode's White_Space property.
bool is_white_space(char32_t c);
// Unicode's Alphabetic property.
bool is_alphabetic(char32_t c);
// The general categories Nd, Nl and No.
bool is_numeric(char32_t c);
// Unicode's Uppercase and Lowercase properties (wider than the categories Lu
// and Ll: Ⅻ is uppercase, ª lowercase; a titlecase letter such as ǅ is neither).
bool is_uppercase(char32_t c);
bool is_lowercase(char32_t c);

// `text` without its leading and trailing white space. Ill-formed bytes are
// not white space.
std::string_view trim_white_space(std::string_view text);

// Full case mappings (one character may become several: ß gives SS), not
// tailored to a language. Ill-formed sequences come out as U+FFFD.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

}  // namespace cw::unicode
