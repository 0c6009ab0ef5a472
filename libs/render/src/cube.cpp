// .cube colour look-up tables, read as their writers write them: keywords
// in any case, comments, CRLF or LF, 3D or 1D tables.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>

#include "cw/core/sys_error.hpp"
#include "cw/core/unicode.hpp"
#include "cw/render/lut.hpp"

namespace cw::render {

namespace {

bool is_space(std::string_view text, std::size_t at, std::size_t& length) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) {
    length = 1;
    return c == ' ' || (c >= '\t' && c <= '\r');
  }
  const unicode::Decoded d = unicode::decode_first(text.substr(at));
  length = std::max<std::size_t>(d.length, 1);
  return d.well_formed && unicode::is_white_space(d.scalar);
}

// Words split at white space, as a line's fields.
class Words {
 public:
  explicit Words(std::string_view text) : text_(text) {}
  bool next(std::string_view& word) {
    std::size_t length = 0;
    while (at_ < text_.size() && is_space(text_, at_, length)) at_ += length;
    if (at_ >= text_.size()) return false;
    const std::size_t start = at_;
    while (at_ < text_.size() && !is_space(text_, at_, length)) at_ += length;
    word = text_.substr(start, at_ - start);
    return true;
  }
  [[nodiscard]] std::string_view rest() const { return text_.substr(at_); }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The messages of the integer and float readers.
std::string integer_error(std::string_view word) {
  if (word.empty() || word == "+") return "cannot parse integer from empty string";
  const std::string_view digits = word.front() == '+' ? word.substr(1) : word;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return "invalid digit found in string";
  return "number too large to fit in target type";
}

std::optional<std::uint32_t> read_u32(std::string_view word) {
  std::string_view digits = word;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return up(x) == up(y);
         });
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A float as written ("+0.5", "1e-3", "inf", "NaN" alike); nothing when the
// word is not a number.
std::optional<float> read_f32(std::string_view word) {
  // One sign at most: from_chars takes a minus, the plus is ours to take.
  if (!word.empty() && word.front() == '+') {
    word.remove_prefix(1);
    if (!word.empty() && word.front() == '-') return std::nullopt;
  }
  if (word.empty()) return std::nullopt;
  float value = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (end != word.data() + word.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Past the range of a float: an infinity or a zero, by the exponent.
    double wide = 0;
    std::from_chars(word.data(), word.data() + word.size(), wide);
    return static_cast<float>(wide);
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

bool ascii_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Trims white space, quickly when the ends are ASCII.
std::string_view trim(std::string_view line) {
  while (!line.empty() && ascii_space(line.front())) line.remove_prefix(1);
  while (!line.empty() && ascii_space(line.back())) line.remove_suffix(1);
  if (line.empty() ||
      (static_cast<unsigned char>(line.front()) < 0x80 && static_cast<unsigned char>(line.back()) < 0x80))
    return line;
  return unicode::trim_white_space(line);
}

enum class DataLine { Read, Bad, NotAscii };

// The first three numbers of an ASCII line, read in one pass; the general
// path reads anything else (and words past the range of a float).
DataLine read_data_line(std::string_view line, float (&values)[3]) {
  const char* p = line.data();
  const char* end = p + line.size();
  for (float& v : values) {
    while (p < end && ascii_space(*p)) ++p;
    const char* word = p;
    if (p < end && *p == '+' && ++p < end && *p == '-') return DataLine::Bad;
    auto [stop, ec] = std::from_chars(p, end, v);
    if (stop < end && !ascii_space(*stop))
      return static_cast<unsigned char>(*stop) >= 0x80 ? DataLine::NotAscii : DataLine::Bad;
    if (ec == std::errc::result_out_of_range) {
      auto value = read_f32(std::string_view(word, static_cast<std::size_t>(stop - word)));
      if (!value) return DataLine::Bad;
      v = *value;
    } else if (ec != std::errc() || stop == p) {
      return DataLine::Bad;
    }
    p = stop;
  }
  return DataLine::Read;
}

std::unexpected<RenderError> cube_error(std::string message, std::string cause = {}) {
  return std::unexpected(RenderError::decode(std::move(message), std::move(cause)));
}

Result<void> read_three(Words& words, std::array<float, 3>& out, const char* keyword) {
  for (float& v : out) {
    std::string_view word;
    std::optional<float> value;
    if (!words.next(word) || !(value = read_f32(word)))
      return cube_error(fmt::format("{} needs three numbers", keyword));
    v = *value;
  }
  return {};
}

// A data line as an error shows it: its first 80 characters, so that a
// huge line (or a file that is no table at all) does not fill the log.
std::string shown_line(std::string_view line) {
  constexpr std::size_t shown = 80;
  std::string_view head = unicode::first_scalars(line, shown);
  return head.size() < line.size() ? std::string(head) + "…" : std::string(line);
}

}  // namespace

Result<Lut> parse_cube_lut(std::string_view text) {
  // Many tools write a byte-order mark before the first line.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Lut lut;
  lut.entries.reserve(text.size() / 8);
  std::optional<std::uint32_t> size_3d, size_1d;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    // Data lines are nearly all of a file: read them without the keyword
    // checks, as long as they are plain ASCII.
    if (!is_ascii_letter(line.front())) {
      float values[3];
      switch (read_data_line(line, values)) {
        case DataLine::Read:
          for (float v : values) lut.entries.push_back(std::isfinite(v) ? v : 0.0f);
          continue;
        case DataLine::Bad:
          break;
        case DataLine::NotAscii:
          break;
      }
    }

    Words words(line);
    std::string_view first;
    words.next(first);
    if (ascii_iequal(first, "LUT_3D_SIZE") || ascii_iequal(first, "LUT_1D_SIZE")) {
      const bool is_3d = ascii_iequal(first, "LUT_3D_SIZE");
      std::string_view value;
      if (!words.next(value))
        return cube_error(fmt::format("{} without a value", is_3d ? "LUT_3D_SIZE" : "LUT_1D_SIZE"));
      auto n = read_u32(value);
      if (!n) return cube_error(integer_error(value));
      (is_3d ? size_3d : size_1d) = *n;
    } else if (ascii_iequal(first, "TITLE")) {
      std::string_view title = unicode::trim_white_space(line.substr(5));
      while (!title.empty() && title.front() == '"') title.remove_prefix(1);
      while (!title.empty() && title.back() == '"') title.remove_suffix(1);
      lut.title = std::string(title);
    } else if (ascii_iequal(first, "DOMAIN_MIN")) {
      if (auto read = read_three(words, lut.domain_min, "DOMAIN_MIN"); !read)
        return std::unexpected(read.error());
    } else if (ascii_iequal(first, "DOMAIN_MAX")) {
      if (auto read = read_three(words, lut.domain_max, "DOMAIN_MAX"); !read)
        return std::unexpected(read.error());
    } else if (is_ascii_letter(first.front())) {
      continue;  // LUT_3D_INPUT_RANGE and other keywords
    } else {
      std::string_view word = first;
      for (int i = 0; i < 3; ++i) {
        if (i > 0 && !words.next(word)) return cube_error(fmt::format("bad LUT line: {}", shown_line(line)));
        auto value = read_f32(word);
        if (!value)
          return cube_error(fmt::format("bad LUT line: {}", shown_line(line)), "invalid float literal");
        // A value that is not a finite number would turn every graded pixel
        // to NaN, past any clamp.
        lut.entries.push_back(std::isfinite(*value) ? *value : 0.0f);
      }
    }
  }

  const std::size_t found = lut.entries.size() / 3;
  if (size_3d) {
    const std::uint64_t n = *size_3d;
    if (n < 2 || n > 129) return cube_error(fmt::format("unsupported LUT_3D_SIZE {}", n));
    if (lut.entries.size() != 3 * n * n * n)
      return cube_error(fmt::format("expected {} entries for LUT_3D_SIZE {}, found {}", n * n * n, n, found));
    lut.size = *size_3d;
    return lut;
  }
  if (size_1d) {
    const std::uint64_t n = *size_1d;
    if (n < 2 || lut.entries.size() != 3 * n)
      return cube_error(fmt::format("expected {} entries for LUT_1D_SIZE {}, found {}", n, n, found));
    const std::vector<float> curves = std::move(lut.entries);
    lut.entries.clear();
    lut.entries.reserve(3 * 33 * 33 * 33);
    auto channel = [&](std::uint32_t k, std::size_t c) {
      const float x = static_cast<float>(k) * 0.03125f * static_cast<float>(n - 1);
      const std::size_t i =
          std::min(static_cast<std::size_t>(std::floor(x)), static_cast<std::size_t>(n - 2));
      const float f = x - static_cast<float>(i);
      return (1 - f) * curves[3 * i + c] + f * curves[3 * (i + 1) + c];
    };
    for (std::uint32_t kb = 0; kb < 33; ++kb)
      for (std::uint32_t kg = 0; kg < 33; ++kg)
        for (std::uint32_t kr = 0; kr < 33; ++kr) {
          lut.entries.push_back(channel(kr, 0));
          lut.entries.push_back(channel(kg, 1));
          lut.entries.push_back(channel(kb, 2));
        }
    lut.size = 33;
    return lut;
  }
  return cube_error("no LUT_3D_SIZE or LUT_1D_SIZE");
}

Result<Lut> load_cube_lut(const std::filesystem::path& path) {
  auto failure = [&](std::string cause) {
    return std::unexpected(RenderError::io(fmt::format("reading {}", path.string()), std::move(cause)));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failure(os_error_text(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failure(os_error_text(errno));
  // Never wait on a pipe or a device; never read a file of any size.
  if (!S_ISREG(st.st_mode)) return failure("not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > max_cube_file_bytes)
    return failure(
        fmt::format("the file holds {} bytes, more than the 256 MiB a table may take", st.st_size));
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure(os_error_text(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return parse_cube_file(path, text);
}

Result<Lut> parse_cube_file(const std::filesystem::path& path, std::string_view bytes) {
  if (!unicode::is_valid_utf8(bytes))
    return std::unexpected(
        RenderError::io(fmt::format("reading {}", path.string()), "stream did not contain valid UTF-8"));
  auto lut = parse_cube_lut(bytes);
  if (!lut)
    return std::unexpected(
        RenderError::decode(fmt::format("parsing {}", path.string()), lut.error().to_string()));
  return lut;
}

}  // namespace cw::render
