// Texts quoted for diagnostics: the debug forms of errors and the value
// descriptions of reader errors. A quoted text shows exactly what the text
// holds, so a log line never hides a stray control or formatting character.
//
// The text goes in double quotes; the quote and the backslash are escaped,
// and so are \n, \r, \t and \0. Other invisible characters (C0 and C1
// controls, DEL, the soft hyphen, zero-width and bidirectional formatting
// characters, word joiners, the byte order mark) come out as \u{hex}, and each
// byte of ill-formed UTF-8 as \xNN. Everything else is kept as it is.
//
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace cw {

std::string debug_quoted(std::string_view text);
void append_debug_quoted(std::string& out, std::string_view text);

}  // namespace cw
