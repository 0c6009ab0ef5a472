// The share's addresses in ready-to-paste forms: the rows of the result
// view's Links section, and the escaping of text put into HTML and XML.
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cw::studio {

struct ShareLinks {
  std::string page_url;  // always present
  std::optional<std::string> video_url;
  std::optional<std::string> poster_url;
  friend bool operator==(const ShareLinks&, const ShareLinks&) = default;
};

struct SnippetRow {
  std::string value;        // what the row shows and copies
  std::string label;        // "Page", "Video file", "Markdown", "Embed"
  std::string explanation;  // the copy button's hover text
  friend bool operator==(const SnippetRow&, const SnippetRow&) = default;
};

// Page and Markdown always; Video file and Embed with a video address. The
// title is trimmed, "Watch the video" when nothing is left. Addresses are
// used unchanged except inside the embed, where they are escaped.
std::vector<SnippetRow> share_snippets(const ShareLinks& links, std::string_view title);

// For a double-quoted HTML attribute: & " < (in that order); > and ' stay.
std::string escape_html_attribute(std::string_view text);

// For an XML element's text inside a single-quoted PowerShell string:
// & < > and ' doubled; double quotes stay.
std::string escape_html(std::string_view text);

}  // namespace cw::studio
