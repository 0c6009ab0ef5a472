// The reader: one scanner serves parse(), TextReader::parse_value and the
// pull interface, so that all of them give the same values and errors.
//
// Error positions: an error "here" is reported at the last byte consumed, an
// error "at the next byte" at the byte after it (capped at the end of the
// text). The line counts the line feeds before that place; the column is the
// number of bytes between the start of that line and the place, so a place
// right after a line feed is at column 0 of the next line.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "cw/core/json.hpp"

namespace cw::json {

namespace {

namespace msg {
constexpr const char* eof_list = "EOF while parsing a list";
constexpr const char* eof_object = "EOF while parsing an object";
constexpr const char* eof_string = "EOF while parsing a string";
constexpr const char* eof_value = "EOF while parsing a value";
constexpr const char* expected_colon = "expected `:`";
constexpr const char* expected_list_comma = "expected `,` or `]`";
constexpr const char* expected_object_comma = "expected `,` or `}`";
constexpr const char* expected_ident = "expected ident";
constexpr const char* expected_value = "expected value";
constexpr const char* invalid_escape = "invalid escape";
constexpr const char* invalid_number = "invalid number";
constexpr const char* number_out_of_range = "number out of range";
constexpr const char* invalid_unicode = "invalid unicode code point";
constexpr const char* control_character = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* key_must_be_string = "key must be a string";
constexpr const char* lone_surrogate = "lone leading surrogate in hex escape";
constexpr const char* trailing_comma = "trailing comma";
constexpr const char* trailing_characters = "trailing characters";
constexpr const char* end_of_hex_escape = "unexpected end of hex escape";
constexpr const char* recursion_limit = "recursion limit exceeded";
}  // namespace msg

Error error_at_index(std::string_view text, std::size_t i, std::string message) {
  std::string_view before = text.substr(0, i);
  std::size_t nl = before.rfind('\n');
  std::size_t start_of_line = nl == std::string_view::npos ? 0 : nl + 1;
  std::size_t line =
      1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + start_of_line, '\n'));
  return Error{std::move(message), line, i - start_of_line};
}

constexpr bool is_digit(unsigned char c) {
  return static_cast<unsigned>(c - '0') < 10u;
}

constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;

// Whether any of the eight bytes is a quote, a backslash, a control
// character or a byte at or above 0x80.
inline bool has_special(std::uint64_t x) {
  std::uint64_t quote = x ^ (ones * '"');
  std::uint64_t backslash = x ^ (ones * '\\');
  std::uint64_t t = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | (x - ones * 0x20) | x;
  return (t & highs) != 0;
}

// Length of the valid UTF-8 sequence at p (p[0] >= 0x80), 0 when invalid.
inline std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  auto cont = [&](std::size_t k, unsigned char lo, unsigned char hi) {
    return p + k < end && p[k] >= lo && p[k] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1, 0x80, 0xBF) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

inline int hex_value(unsigned char c) {
  if (is_digit(c)) return c - '0';
  c |= 0x20;
  if (static_cast<unsigned>(c - 'a') < 6u) return c - 'a' + 10;
  return -1;
}

void push_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    char b[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 2);
  } else if (cp < 0x10000) {
    char b[3] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 3);
  } else {
    char b[4] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                 static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 4);
  }
}

// Below this, ten times the value plus a digit still fits a u64.
constexpr std::uint64_t kNoOverflow = 1000000000000000000ULL;

// Eight digits at once (little-endian loads): whether all eight bytes are
// digits, and their value.
inline bool eight_digits(std::uint64_t x) {
  return ((x & 0xF0F0F0F0F0F0F0F0ULL) | (((x + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4)) ==
         0x3333333333333333ULL;
}
inline std::uint64_t eight_digits_value(std::uint64_t x) {
  constexpr std::uint64_t mask = 0x000000FF000000FFULL;
  constexpr std::uint64_t mul1 = 100 + (1000000ULL << 32);
  constexpr std::uint64_t mul2 = 1 + (10000ULL << 32);
  x -= 0x3030303030303030ULL;
  x = x * 10 + (x >> 8);
  return (((x & mask) * mul1) + (((x >> 16) & mask) * mul2)) >> 32;
}

// Takes digits at p into sig while no overflow is possible, eight at a time.
[[gnu::always_inline]] inline const unsigned char* take_digit_blocks(const unsigned char* p,
                                                                     const unsigned char* end,
                                                                     std::uint64_t& sig) {
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8 && sig < 10000000000ULL) {
      std::uint64_t x;
      std::memcpy(&x, p, 8);
      if (!eight_digits(x)) break;
      sig = sig * 100000000ULL + eight_digits_value(x);
      p += 8;
    }
  }
  return p;
}

// Whether sig * 10 + digit exceeds a u64.
constexpr bool overflows(std::uint64_t sig, unsigned digit) {
  constexpr std::uint64_t limit = UINT64_MAX / 10;  // 1844674407370955161, last digit 5
  return sig > limit || (sig == limit && digit > UINT64_MAX % 10);
}

// With a 64-bit significand (x87 extended precision), every u64 and every
// power of ten up to 10^27 is exact, so that sig * 10^e or sig / 10^-e is one
// correctly rounded operation. Rounding that to a double is then right unless
// the extended value lies exactly halfway between two doubles: the exact
// value may lie on either side of that tie. Gives false for such a tie.
#if defined(__x86_64__) && LDBL_MANT_DIG == 64
constexpr long double exact_pow10_ext[] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
    1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
constexpr int max_ext_exp10 = 27;

inline bool extended_to_double(std::uint64_t sig, std::int64_t e10, double& out) {
  long double x = static_cast<long double>(sig);
  x = e10 < 0 ? x / exact_pow10_ext[-e10] : x * exact_pow10_ext[e10];
  // The 64-bit significand's eleven bits below a double's: 0x400 is halfway.
  std::uint64_t mantissa = 0;
  std::memcpy(&mantissa, &x, sizeof mantissa);
  if ((mantissa & 0x7FF) == 0x400) return false;
  out = static_cast<double>(x);
  return true;
}
#endif

constexpr double exact_pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Finds repeated keys of one large object in about constant time; small
// objects are searched linearly. The entries live on the scanner's stack,
// which may move while values are read, so they are passed to each call.
class KeyIndex {
 public:
  static constexpr std::size_t threshold = 16;

  // Gives the index of `key` among `entries[0, index)`, or registers
  // `index` (the place the caller is about to fill) and gives npos.
  std::size_t find_or_add(const Object::Entry* entries, std::string_view key, std::size_t index) {
    if (slots_.empty() || (index + 1) * 2 > slots_.size()) rebuild(entries, index);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t s = hash(key) & mask;; s = (s + 1) & mask) {
      std::uint32_t v = slots_[s];
      if (v == 0) {
        slots_[s] = static_cast<std::uint32_t>(index + 1);
        return npos;
      }
      if (entries[v - 1].first == key) return v - 1;
    }
  }
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  static std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
  void rebuild(const Object::Entry* entries, std::size_t count) {
    std::size_t size = 64;
    while (size < (count + 1) * 4) size *= 2;
    slots_.assign(size, 0);
    std::size_t mask = size - 1;
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t s = hash(entries[i].first) & mask;
      while (slots_[s] != 0) s = (s + 1) & mask;
      slots_[s] = static_cast<std::uint32_t>(i + 1);
    }
  }
  std::vector<std::uint32_t> slots_;
};

class Scanner {
 public:
  Scanner(std::string_view text, std::size_t pos, int depth)
      : base_(reinterpret_cast<const unsigned char*>(text.data())),
        cur_(base_ + pos),
        end_(base_ + text.size()),
        depth_(depth) {}

  std::size_t pos() const { return static_cast<std::size_t>(cur_ - base_); }
  int depth() const { return depth_; }
  Error take_error() { return std::move(error_); }

  // ---- positions and errors ----
  std::string_view text() const {
    return {reinterpret_cast<const char*>(base_), static_cast<std::size_t>(end_ - base_)};
  }
  bool fail_here(const char* m) {
    error_ = error_at_index(text(), pos(), m);
    return false;
  }
  bool fail_next(const char* m) {
    error_ = error_at_index(text(), std::min(pos() + 1, text().size()), m);
    return false;
  }

  // ---- bytes ----
  int peek_ws() {
    while (cur_ != end_) {
      unsigned char c = *cur_;
      if (c > ' ') return c;
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
      ++cur_;
      skip_spaces();
    }
    return -1;
  }
  // Runs of spaces (a pretty text's indentation) eight bytes at a time.
  void skip_spaces() {
    if constexpr (std::endian::native == std::endian::little) {
      while (end_ - cur_ >= 8) {
        std::uint64_t x;
        std::memcpy(&x, cur_, 8);
        std::uint64_t other = x ^ (ones * ' ');
        if (other != 0) {
          cur_ += std::countr_zero(other) / 8;
          return;
        }
        cur_ += 8;
      }
    }
  }
  int peek() const { return cur_ != end_ ? *cur_ : -1; }
  // Gives 0 at the end of the text, as the number grammar treats it.
  unsigned char peek_or_null() const { return cur_ != end_ ? *cur_ : 0; }

  // ---- values ----

  // Reads one value and hands it to `emit` as the argument of a Value
  // constructor, so that arrays and objects build their elements in place.
  template <typename Emit>
  bool parse_into(Emit&& emit) {
    int c = peek_ws();
    switch (c) {
      case -1:
        return fail_next(msg::eof_value);
      case 'n':
        ++cur_;
        if (!ident("ull", 3)) return false;
        emit(nullptr);
        return true;
      case 't':
        ++cur_;
        if (!ident("rue", 3)) return false;
        emit(true);
        return true;
      case 'f':
        ++cur_;
        if (!ident("alse", 4)) return false;
        emit(false);
        return true;
      case '-':
        ++cur_;
        return parse_number(emit, false);
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        return parse_number(emit, true);
      case '"': {
        ++cur_;
        std::string s;
        if (!parse_string(s)) return false;
        emit(std::move(s));
        return true;
      }
      case '[': {
        Array arr;
        if (!parse_array(arr)) return false;
        emit(std::move(arr));
        return true;
      }
      case '{': {
        Object obj;
        if (!parse_object(obj)) return false;
        emit(std::move(obj));
        return true;
      }
      default:
        return fail_next(msg::expected_value);
    }
  }

  bool parse_value(Value& out) {
    return parse_into([&](auto&& v) { out = Value(std::forward<decltype(v)>(v)); });
  }

  bool ident(const char* rest, int n) {
    for (int i = 0; i < n; ++i) {
      if (cur_ == end_) return fail_here(msg::eof_value);
      if (*cur_++ != static_cast<unsigned char>(rest[i])) return fail_here(msg::expected_ident);
    }
    return true;
  }

  // At the opening bracket or brace: checks the nesting limit and enters.
  bool enter() {
    if (depth_ >= max_depth) return fail_next(msg::recursion_limit);
    ++cur_;
    ++depth_;
    return true;
  }

  // The entries of the open objects wait on a stack of the scanner's own
  // until their object closes, so that each object is allocated once at its
  // final size (repeated keys found on the way). Arrays grow in place from
  // room for four, which holds the many short ones of a document (points,
  // pairs) in one allocation.
  bool parse_array(Array& arr) {
    if (!enter()) return false;
    bool first = true;
    auto emit = [&](auto&& v) { arr.emplace_back(std::forward<decltype(v)>(v)); };
    for (;;) {
      bool more = false;
      if (!has_next_element(first, more)) return false;
      if (!more) break;
      if (arr.empty()) arr.reserve(4);
      if (!parse_into(emit)) return false;
    }
    ++cur_;
    --depth_;
    return true;
  }

  bool unwind_entries(std::size_t base) {
    entries_.resize(base);
    return false;
  }

  // Stops at the closing bracket without consuming it.
  bool has_next_element(bool& first, bool& more) {
    int c = peek_ws();
    if (c == -1) return fail_next(msg::eof_list);
    if (c == ']') {
      more = false;
      return true;
    }
    if (first) {
      first = false;
    } else if (c == ',') {
      ++cur_;
      int d = peek_ws();
      if (d == ']') return fail_next(msg::trailing_comma);
      if (d == -1) return fail_next(msg::eof_value);
    } else {
      return fail_next(msg::expected_list_comma);
    }
    more = true;
    return true;
  }

  // Stops at the closing brace without consuming it, or past the opening
  // quote of the next key.
  bool has_next_key(bool& first, bool& more) {
    int c = peek_ws();
    if (c == -1) return fail_next(msg::eof_object);
    if (c == '}') {
      more = false;
      return true;
    }
    if (first) {
      first = false;
      if (c != '"') return fail_next(msg::key_must_be_string);
    } else if (c == ',') {
      ++cur_;
      int d = peek_ws();
      if (d == '}') return fail_next(msg::trailing_comma);
      if (d == -1) return fail_next(msg::eof_value);
      if (d != '"') return fail_next(msg::key_must_be_string);
    } else {
      return fail_next(msg::expected_object_comma);
    }
    ++cur_;
    more = true;
    return true;
  }

  bool object_colon() {
    int c = peek_ws();
    if (c == ':') {
      ++cur_;
      return true;
    }
    return fail_next(c == -1 ? msg::eof_object : msg::expected_colon);
  }

  bool parse_object(Object& obj) {
    if (!enter()) return false;
    const std::size_t base = entries_.size();
    KeyIndex index;
    bool first = true;
    for (;;) {
      bool more = false;
      if (!has_next_key(first, more)) return unwind_entries(base);
      if (!more) break;
      std::string key;
      if (!parse_string(key)) return unwind_entries(base);
      if (!object_colon()) return unwind_entries(base);
      // A repeated key keeps the later value at the place of the first.
      const std::size_t n = entries_.size() - base;
      const Object::Entry* entries = entries_.data() + base;
      std::size_t found = KeyIndex::npos;
      if (n < KeyIndex::threshold) {
        for (std::size_t i = 0; i < n; ++i) {
          if (entries[i].first == key) {
            found = i;
            break;
          }
        }
      } else {
        found = index.find_or_add(entries, key, n);
      }
      if (found == KeyIndex::npos) {
        // Nested objects have taken their entries off the stack by the time this one goes on.
        bool ok = parse_into([&](auto&& v) {
          entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                                std::forward_as_tuple(std::forward<decltype(v)>(v)));
        });
        if (!ok) return unwind_entries(base);
      } else {
        Value v;
        if (!parse_value(v)) return unwind_entries(base);
        entries_[base + found].second = std::move(v);
      }
    }
    ++cur_;
    --depth_;
    obj.reserve(entries_.size() - base);
    for (std::size_t i = base; i < entries_.size(); ++i)
      obj.push_back(std::move(entries_[i].first), std::move(entries_[i].second));
    entries_.resize(base);
    return true;
  }

  // ---- strings ----

  // After the opening quote; appends the text to `out` and consumes the
  // closing quote. Invalid UTF-8 is reported once the string has been read.
  bool parse_string(std::string& out) {
    const unsigned char* run = cur_;
    bool bad_utf8 = false;
    for (;;) {
      while (end_ - cur_ >= 8) {
        std::uint64_t x;
        std::memcpy(&x, cur_, 8);
        if (has_special(x)) break;
        cur_ += 8;
      }
      if (cur_ == end_) return fail_here(msg::eof_string);
      unsigned char c = *cur_;
      if (c == '"') {
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(cur_ - run));
        ++cur_;
        if (bad_utf8) return fail_here(msg::invalid_unicode);
        return true;
      }
      if (c == '\\') {
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(cur_ - run));
        ++cur_;
        if (!parse_escape(out)) return false;
        run = cur_;
      } else if (c < 0x20) {
        ++cur_;
        return fail_here(msg::control_character);
      } else if (c >= 0x80) {
        std::size_t n = utf8_sequence(cur_, end_);
        if (n == 0) {
          bad_utf8 = true;
          n = 1;
        }
        cur_ += n;
      } else {
        ++cur_;
      }
    }
  }

  bool decode_hex(std::uint32_t& n) {
    if (end_ - cur_ < 4) {
      cur_ = end_;
      return fail_here(msg::eof_string);
    }
    n = 0;
    for (int i = 0; i < 4; ++i) {
      int v = hex_value(*cur_++);
      if (v < 0) return fail_here(msg::invalid_escape);
      n = (n << 4) | static_cast<std::uint32_t>(v);
    }
    return true;
  }

  // After the backslash.
  bool parse_escape(std::string& out) {
    if (cur_ == end_) return fail_here(msg::eof_string);
    switch (*cur_++) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return fail_here(msg::invalid_escape);
    }
    std::uint32_t n1 = 0;
    if (!decode_hex(n1)) return false;
    if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail_here(msg::lone_surrogate);
    if (n1 < 0xD800 || n1 > 0xDBFF) {
      push_utf8(out, n1);
      return true;
    }
    // A leading surrogate must be followed by an escaped trailing one.
    for (char want : {'\\', 'u'}) {
      if (cur_ == end_) return fail_here(msg::eof_string);
      if (*cur_++ != static_cast<unsigned char>(want)) return fail_here(msg::end_of_hex_escape);
    }
    std::uint32_t n2 = 0;
    if (!decode_hex(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here(msg::lone_surrogate);
    push_utf8(out, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
    return true;
  }

  // ---- numbers ----

  // At the first digit (after the minus sign when negative).
  template <typename Emit>
  bool parse_number(Emit&& emit, bool positive) {
    const unsigned char* start = positive ? cur_ : cur_ - 1;
    if (cur_ == end_) return fail_here(msg::eof_value);
    unsigned char c = *cur_++;
    std::uint64_t sig = 0;
    bool long_sig = false;  // more digits than a u64 holds
    int int_digits = 1;
    if (c == '0') {
      if (is_digit(peek_or_null())) return fail_next(msg::invalid_number);
    } else if (c >= '1' && c <= '9') {
      sig = c - '0';
      const unsigned char* p = take_digit_blocks(cur_, end_, sig);
      while (p != end_ && is_digit(*p)) {
        unsigned digit = *p - '0';
        if (sig < kNoOverflow) {
          sig = sig * 10 + digit;
        } else if (!long_sig) {
          if (overflows(sig, digit)) {
            long_sig = true;
          } else {
            sig = sig * 10 + digit;
          }
        }
        ++p;
      }
      int_digits += static_cast<int>(p - cur_);
      cur_ = p;
    } else {
      return fail_here(msg::invalid_number);
    }

    unsigned char next = peek_or_null();
    if (next != '.' && next != 'e' && next != 'E' && !long_sig) {
      if (positive) {
        emit(static_cast<std::uint64_t>(sig));
      } else if (sig == 0) {
        emit(static_cast<std::uint64_t>(0));
      } else if (sig <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
        emit(static_cast<long long>(0 - sig));
      } else {
        emit(-static_cast<double>(sig));
      }
      return true;
    }

    // Decimal exponent of the digits read into `sig` (negative for the
    // fraction digits taken in), and where the first non-zero digit of a
    // number below one sits, to tell overflow from underflow.
    std::int64_t exp10 = 0;
    int fraction_zeros = 0;
    bool int_zero = sig == 0 && !long_sig;
    bool any_nonzero = !int_zero;
    if (next == '.') {
      ++cur_;
      const unsigned char* p = cur_;
      // Zeros before the first significant digit of a number below one.
      if (int_zero) {
        while (p != end_ && *p == '0') ++p;
        fraction_zeros = static_cast<int>(p - cur_);
        exp10 -= fraction_zeros;
        any_nonzero = p != end_ && is_digit(*p);
      }
      const unsigned char* blocks = p;
      p = take_digit_blocks(p, end_, sig);
      exp10 -= p - blocks;
      while (p != end_ && is_digit(*p)) {
        unsigned digit = *p - '0';
        if (sig < kNoOverflow) {
          sig = sig * 10 + digit;
          --exp10;
        } else if (!long_sig) {
          if (overflows(sig, digit)) {
            long_sig = true;
          } else {
            sig = sig * 10 + digit;
            --exp10;
          }
        }
        ++p;
      }
      const bool no_fraction = p == cur_;
      cur_ = p;
      if (no_fraction) return fail_next(cur_ == end_ ? msg::eof_value : msg::invalid_number);
      next = peek_or_null();
    }
    std::int64_t exp = 0;
    if (next == 'e' || next == 'E') {
      ++cur_;
      bool positive_exp = true;
      unsigned char s = peek_or_null();
      if (s == '+' || s == '-') {
        positive_exp = s == '+';
        ++cur_;
      }
      if (cur_ == end_) return fail_here(msg::eof_value);
      unsigned char d = *cur_++;
      if (!is_digit(d)) return fail_here(msg::invalid_number);
      std::int32_t e = d - '0';
      while (is_digit(peek_or_null())) {
        std::int32_t digit = *cur_++ - '0';
        if (e > (INT32_MAX - digit) / 10) {
          // The exponent does not fit: infinity is an error, the rest is zero.
          if (any_nonzero && positive_exp) return fail_here(msg::number_out_of_range);
          while (is_digit(peek_or_null())) ++cur_;
          emit(positive ? 0.0 : -0.0);
          return true;
        }
        e = e * 10 + digit;
      }
      exp = positive_exp ? e : -static_cast<std::int64_t>(e);
    }

    // Exact when the digits and the power of ten are exact doubles.
    std::int64_t e10 = exp10 + exp;
    if (!long_sig && sig <= (1ULL << 53) && e10 >= -22 && e10 <= 22) {
      double d = static_cast<double>(sig);
      d = e10 < 0 ? d / exact_pow10[-e10] : d * exact_pow10[e10];
      emit(positive ? d : -d);
      return true;
    }
#if defined(__x86_64__) && LDBL_MANT_DIG == 64
    if (!long_sig && e10 >= -max_ext_exp10 && e10 <= max_ext_exp10) {
      double d = 0;
      if (extended_to_double(sig, e10, d)) {
        emit(positive ? d : -d);
        return true;
      }
    }
#endif
    double d = 0;
    auto r = std::from_chars(reinterpret_cast<const char*>(start), reinterpret_cast<const char*>(cur_), d);
    if (r.ec == std::errc::result_out_of_range) {
      std::int64_t magnitude = int_zero ? exp - fraction_zeros - 1 : exp + int_digits - 1;
      if (magnitude > 0) return fail_here(msg::number_out_of_range);
      d = positive ? 0.0 : -0.0;
    }
    emit(d);
    return true;
  }

  // ---- skipping ----

  bool ignore_value() {
    std::vector<char> stack;
    for (;;) {
      int c = peek_ws();
      bool opened = false;
      switch (c) {
        case -1:
          return fail_next(msg::eof_value);
        case 'n':
          ++cur_;
          if (!ident("ull", 3)) return false;
          break;
        case 't':
          ++cur_;
          if (!ident("rue", 3)) return false;
          break;
        case 'f':
          ++cur_;
          if (!ident("alse", 4)) return false;
          break;
        case '-':
          ++cur_;
          if (!ignore_number()) return false;
          break;
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
          if (!ignore_number()) return false;
          break;
        case '"':
          ++cur_;
          if (!ignore_string()) return false;
          break;
        case '[':
        case '{':
          ++cur_;
          stack.push_back(static_cast<char>(c));
          opened = true;
          break;
        default:
          return fail_next(msg::expected_value);
      }
      if (stack.empty()) return true;
      // After a value (or an opening): find where the next value starts.
      bool accept_comma = !opened;
      for (;;) {
        char frame = stack.back();
        char close = frame == '[' ? ']' : '}';
        int d = peek_ws();
        if (d == -1) return fail_next(frame == '[' ? msg::eof_list : msg::eof_object);
        if (d == ',' && accept_comma) {
          ++cur_;
          break;
        }
        if (d == close) {
          ++cur_;
          stack.pop_back();
          if (stack.empty()) return true;
          accept_comma = true;
          continue;
        }
        if (accept_comma)
          return fail_next(frame == '[' ? msg::expected_list_comma : msg::expected_object_comma);
        break;
      }
      if (stack.back() == '{') {
        int d = peek_ws();
        if (d == -1) return fail_next(msg::eof_object);
        if (d != '"') return fail_next(msg::key_must_be_string);
        ++cur_;
        if (!ignore_string()) return false;
        if (!object_colon()) return false;
      }
    }
  }

  bool ignore_number() {
    unsigned char c = cur_ != end_ ? *cur_++ : 0;
    if (c == '0') {
      if (is_digit(peek_or_null())) return fail_next(msg::invalid_number);
    } else if (c >= '1' && c <= '9') {
      while (is_digit(peek_or_null())) ++cur_;
    } else {
      return fail_here(msg::invalid_number);
    }
    unsigned char next = peek_or_null();
    if (next == '.') {
      ++cur_;
      if (!is_digit(peek_or_null())) return fail_next(msg::invalid_number);
      while (is_digit(peek_or_null())) ++cur_;
      next = peek_or_null();
    }
    if (next == 'e' || next == 'E') {
      ++cur_;
      unsigned char s = peek_or_null();
      if (s == '+' || s == '-') ++cur_;
      unsigned char d = cur_ != end_ ? *cur_++ : 0;
      if (!is_digit(d)) return fail_here(msg::invalid_number);
      while (is_digit(peek_or_null())) ++cur_;
    }
    return true;
  }

  // A skipped string is checked for its syntax only, not for UTF-8.
  bool ignore_string() {
    for (;;) {
      while (end_ - cur_ >= 8) {
        std::uint64_t x;
        std::memcpy(&x, cur_, 8);
        if (has_special(x)) break;
        cur_ += 8;
      }
      if (cur_ == end_) return fail_here(msg::eof_string);
      unsigned char c = *cur_;
      if (c == '"') {
        ++cur_;
        return true;
      }
      if (c == '\\') {
        ++cur_;
        if (cur_ == end_) return fail_here(msg::eof_string);
        switch (*cur_++) {
          case '"':
          case '\\':
          case '/':
          case 'b':
          case 'f':
          case 'n':
          case 'r':
          case 't':
            break;
          case 'u': {
            std::uint32_t n = 0;
            if (!decode_hex(n)) return false;
            break;
          }
          default:
            return fail_here(msg::invalid_escape);
        }
      } else if (c < 0x20) {
        return fail_here(msg::control_character);
      } else {
        ++cur_;
      }
    }
  }

  // ---- pull interface ----

  // At '}' or ']' after the last entry (possibly behind white space and a
  // comma): what follows a record that has taken all its fields.
  bool end_seq() {
    int c = peek_ws();
    if (c == ']') {
      ++cur_;
      --depth_;
      return true;
    }
    if (c == ',') {
      ++cur_;
      return fail_next(peek_ws() == ']' ? msg::trailing_comma : msg::trailing_characters);
    }
    return fail_next(c == -1 ? msg::eof_list : msg::trailing_characters);
  }

  bool finish() {
    if (peek_ws() != -1) return fail_next(msg::trailing_characters);
    return true;
  }

 private:
  const unsigned char* base_;
  const unsigned char* cur_;
  const unsigned char* end_;
  int depth_;
  Error error_;
  std::vector<Object::Entry> entries_;
};

}  // namespace

// Moves the reader's state into a scanner and back around each call.
struct ReaderAccess {
  static Scanner scanner(const TextReader& r) { return Scanner(r.text_, r.pos_, r.depth_); }
  static void store(TextReader& r, const Scanner& s) {
    r.pos_ = s.pos();
    r.depth_ = s.depth();
  }
};

int TextReader::peek() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++pos_;
  }
  return -1;
}

Result<Value> TextReader::parse_value() {
  Scanner s = ReaderAccess::scanner(*this);
  Value v;
  bool ok = s.parse_value(v);
  ReaderAccess::store(*this, s);
  if (!ok) return std::unexpected(s.take_error());
  return v;
}

Result<void> TextReader::skip_value() {
  Scanner s = ReaderAccess::scanner(*this);
  bool ok = s.ignore_value();
  ReaderAccess::store(*this, s);
  if (!ok) return std::unexpected(s.take_error());
  return {};
}

Result<void> TextReader::enter_object() {
  if (depth_ >= max_depth) return std::unexpected(error_at_next(msg::recursion_limit));
  ++pos_;
  ++depth_;
  first_.push_back(true);
  return {};
}

Result<void> TextReader::enter_array() {
  return enter_object();
}

Result<bool> TextReader::next_key(std::string& key) {
  Scanner s = ReaderAccess::scanner(*this);
  bool first = !first_.empty() && first_.back();
  bool more = false;
  bool ok = s.has_next_key(first, more);
  if (!first_.empty()) first_.back() = first;
  if (ok && more) {
    key.clear();
    ok = s.parse_string(key);
    if (ok) key_end_ = s.pos();
    ok = ok && s.object_colon();
  }
  ReaderAccess::store(*this, s);
  if (!ok) return std::unexpected(s.take_error());
  if (!more) {
    // The closing brace.
    ++pos_;
    --depth_;
    if (!first_.empty()) first_.pop_back();
  }
  return more;
}

Result<bool> TextReader::next_element() {
  Scanner s = ReaderAccess::scanner(*this);
  bool first = !first_.empty() && first_.back();
  bool more = false;
  bool ok = s.has_next_element(first, more);
  if (!first_.empty()) first_.back() = first;
  ReaderAccess::store(*this, s);
  if (!ok) return std::unexpected(s.take_error());
  if (!more) {
    // The closing bracket.
    ++pos_;
    --depth_;
    if (!first_.empty()) first_.pop_back();
  }
  return more;
}

Result<void> TextReader::end_array() {
  Scanner s = ReaderAccess::scanner(*this);
  bool ok = s.end_seq();
  ReaderAccess::store(*this, s);
  if (!ok) return std::unexpected(s.take_error());
  if (!first_.empty()) first_.pop_back();
  return {};
}

Result<void> TextReader::finish() {
  Scanner s = ReaderAccess::scanner(*this);
  bool ok = s.finish();
  ReaderAccess::store(*this, s);
  if (!ok) return std::unexpected(s.take_error());
  return {};
}

Error TextReader::error_here(std::string message) const {
  return error_at_index(text_, pos_, std::move(message));
}

Error TextReader::error_at_next(std::string message) const {
  return error_at_index(text_, std::min(pos_ + 1, text_.size()), std::move(message));
}

Error TextReader::error_at_key(std::string message) const {
  return error_at_index(text_, key_end_, std::move(message));
}

Result<Value> parse(std::string_view text) {
  Scanner s(text, 0, 0);
  Value v;
  if (!s.parse_value(v) || !s.finish()) return std::unexpected(s.take_error());
  return v;
}

}  // namespace cw::json
