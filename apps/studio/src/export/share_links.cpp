/*
 * Turns a share's addresses and title into text ready to paste, and escapes text for HTML and
 * PowerShell. Both escapers chain passes of one single-character replacer, so the order of passes
 * matters. The snippet builder settles the title first, then appends rows in display order.
 */
#include "export/share_links.hpp"

#include <algorithm>

#include "cw/core/unicode.hpp"

namespace cw::studio {
namespace {

// Inserted text is not scanned again, so replacing & with &amp; ends, and a doubled apostrophe
// stays at two.
std::string replace_all(std::string_view text, char from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == from) {
      out += to;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string escape_html_attribute(std::string_view text) {
  // The & pass comes first: a"b gives a&quot;b, which a later & pass would turn into a&amp;quot;b.
  return replace_all(replace_all(replace_all(text, '&', "&amp;"), '"', "&quot;"), '<', "&lt;");
}

std::string escape_html(std::string_view text) {
  std::string s = replace_all(text, '&', "&amp;");
  s = replace_all(s, '<', "&lt;");
  s = replace_all(s, '>', "&gt;");
  return replace_all(s, '\'', "''");
}

std::vector<SnippetRow> share_snippets(const ShareLinks& links, std::string_view title) {
  std::string shown(unicode::trim_white_space(title));
  if (shown.empty()) shown = "Watch the video";
  std::string markdown_title = shown;
  // Square brackets delimit Markdown link text, so "Demo [v2]" becomes "Demo v2" here; the embed's
  // title keeps them.
  std::erase_if(markdown_title, [](char c) { return c == '[' || c == ']'; });

  std::vector<SnippetRow> rows;
  rows.push_back(
      {links.page_url, "Page", "The page anyone can watch: paste it in a message, email or ticket"});
  if (links.video_url)
    rows.push_back(
        {*links.video_url, "Video file", "The MP4 itself, for players and tools that take a video address"});
  std::string markdown =
      links.poster_url ? "[![" + markdown_title + "](" + *links.poster_url + ")](" + links.page_url + ")"
                       : "[" + markdown_title + "](" + links.page_url + ")";
  rows.push_back(
      {std::move(markdown), "Markdown", "For GitHub, Notion and docs: the poster image, linked to the page"});
  if (links.video_url) {
    // An address with ?a=1&b=2 is written with &amp;, which the browser decodes back to &.
    std::string embed = "<video src=\"" + escape_html_attribute(*links.video_url) + "\"";
    if (links.poster_url) embed += " poster=\"" + escape_html_attribute(*links.poster_url) + "\"";
    embed += " controls playsinline width=\"640\" title=\"" + escape_html_attribute(shown) + "\"></video>";
    rows.push_back({std::move(embed), "Embed", "HTML for a web page: the video plays right there"});
  }
  return rows;
}

}  // namespace cw::studio
