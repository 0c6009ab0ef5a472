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
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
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
constexpr const char* keymust_be_string = "key must be a string";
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

// The high bit of each of the eight bytes that is a quote, a backslash, a
// control character or a byte at or above 0x80. A byte above such a byte may
// be marked too; the first one marked is always the first such byte.
inline std::uint64_t special_bytes(std::uint64_t x) {
  std::uint64_t quote = x ^ (ones * '"');
  std::uint64_t backslash = x ^ (ones * '\\');
  std::uint64_t t = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | (x - ones * 0x20) | x;
  return t & highs;
}

inline bool has_special(std::uint64_t x) {
  return special_bytes(x) != 0;
}

// Offset of the first byte marked in a mask of high bits of bytes loaded from memory.
inline unsigned first_marked(std::uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<unsigned>(std::countr_zero(marks)) / 8;
  } else {
    return static_cast<unsigned>(std::countl_zero(marks)) / 8;
  }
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

// The value of eight digits at once (a little-endian load).
inline std::uint64_t eight_digits_value(std::uint64_t x) {
  constexpr std::uint64_t mask = 0x000000FF000000FFULL;
  constexpr std::uint64_t mul1 = 100 + (1000000ULL << 32);
  constexpr std::uint64_t mul2 = 1 + (10000ULL << 32);
  x -= 0x3030303030303030ULL;
  x = x * 10 + (x >> 8);
  return (((x & mask) * mul1) + (((x >> 16) & mask) * mul2)) >> 32;
}

// Whether sig * 10 + digit exceeds a u64.
constexpr bool overflows(std::uint64_t sig, unsigned digit) {
  constexpr std::uint64_t limit = UINT64_MAX / 10;  // 1844674407370955161, last digit 5
  return sig > limit || (sig == limit && digit > UINT64_MAX % 10);
}

// Bytes that are not digits, as non-zero bytes. A carry out of a byte that
// is no digit may spoil the bytes after it, never those before.
inline std::uint64_t non_digits(std::uint64_t x) {
  return ((x & 0xF0F0F0F0F0F0F0F0ULL) | (((x + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4)) ^
         0x3333333333333333ULL;
}

constexpr std::uint64_t pow10_u64[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Takes the run of digits at p into sig (holding `sig_digits` digits) and
// moves p past it. Up to nineteen digits in all go in eight at a time, the
// run's end found without a branch per digit; from there on one by one,
// while sig holds them. Gives how many digits went into sig; one that did
// not fit sets long_sig.
[[gnu::always_inline]] inline std::size_t take_digits(const unsigned char*& p, const unsigned char* end,
                                                      std::uint64_t& sig, std::size_t sig_digits,
                                                      bool& long_sig) {
  std::size_t taken = 0;
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8 && sig_digits + taken <= 11) {
      std::uint64_t x;
      std::memcpy(&x, p, 8);
      const std::uint64_t other = non_digits(x);
      if (other == 0) {
        sig = sig * 100000000ULL + eight_digits_value(x);
        p += 8;
        taken += 8;
        continue;
      }
      const auto n = static_cast<unsigned>(std::countr_zero(other)) / 8;
      if (n != 0) {
        // The n digits into the low places, zeros above them.
        x = (x << (64 - 8 * n)) | (0x3030303030303030ULL >> (8 * n));
        sig = sig * pow10_u64[n] + eight_digits_value(x);
        p += n;
        taken += n;
      }
      return taken;
    }
  }
  for (; p != end && is_digit(*p); ++p) {
    if (long_sig) continue;
    const unsigned digit = *p - '0';
    if (sig >= kNoOverflow && overflows(sig, digit)) {
      long_sig = true;
      continue;
    }
    sig = sig * 10 + digit;
    ++taken;
  }
  return taken;
}

// sig * 10^e10 by Eisel and Lemire's method, for 0 < sig < 2^64 and e10 in
// [min_pow5, max_pow5]: sig's top bits times a 128-bit approximation of
// 5^e10 give the double's significand and the rounding; for significands of
// up to nineteen digits that product always decides the correctly rounded
// double (Mushtak and Lemire), so no slower reading follows.
struct Pow5 {
  std::uint64_t high, low;
};
constexpr int min_pow5 = -27;
constexpr int max_pow5 = 27;
// 5^q scaled to [2^127, 2^128): truncated for q >= 0 (exact up to 5^55),
// floor(2^b / 5^-q) + 1 for q < 0.
constexpr Pow5 pow5_128[] = {
    {0x9E74D1B791E07E48ULL, 0x775EA264CF55347EULL},  // 5^-27
    {0xC612062576589DDAULL, 0x95364AFE032A819EULL},  // 5^-26
    {0xF79687AED3EEC551ULL, 0x3A83DDBD83F52205ULL},  // 5^-25
    {0x9ABE14CD44753B52ULL, 0xC4926A9672793543ULL},  // 5^-24
    {0xC16D9A0095928A27ULL, 0x75B7053C0F178294ULL},  // 5^-23
    {0xF1C90080BAF72CB1ULL, 0x5324C68B12DD6339ULL},  // 5^-22
    {0x971DA05074DA7BEEULL, 0xD3F6FC16EBCA5E04ULL},  // 5^-21
    {0xBCE5086492111AEAULL, 0x88F4BB1CA6BCF585ULL},  // 5^-20
    {0xEC1E4A7DB69561A5ULL, 0x2B31E9E3D06C32E6ULL},  // 5^-19
    {0x9392EE8E921D5D07ULL, 0x3AFF322E62439FD0ULL},  // 5^-18
    {0xB877AA3236A4B449ULL, 0x09BEFEB9FAD487C3ULL},  // 5^-17
    {0xE69594BEC44DE15BULL, 0x4C2EBE687989A9B4ULL},  // 5^-16
    {0x901D7CF73AB0ACD9ULL, 0x0F9D37014BF60A11ULL},  // 5^-15
    {0xB424DC35095CD80FULL, 0x538484C19EF38C95ULL},  // 5^-14
    {0xE12E13424BB40E13ULL, 0x2865A5F206B06FBAULL},  // 5^-13
    {0x8CBCCC096F5088CBULL, 0xF93F87B7442E45D4ULL},  // 5^-12
    {0xAFEBFF0BCB24AAFEULL, 0xF78F69A51539D749ULL},  // 5^-11
    {0xDBE6FECEBDEDD5BEULL, 0xB573440E5A884D1CULL},  // 5^-10
    {0x89705F4136B4A597ULL, 0x31680A88F8953031ULL},  // 5^-9
    {0xABCC77118461CEFCULL, 0xFDC20D2B36BA7C3EULL},  // 5^-8
    {0xD6BF94D5E57A42BCULL, 0x3D32907604691B4DULL},  // 5^-7
    {0x8637BD05AF6C69B5ULL, 0xA63F9A49C2C1B110ULL},  // 5^-6
    {0xA7C5AC471B478423ULL, 0x0FCF80DC33721D54ULL},  // 5^-5
    {0xD1B71758E219652BULL, 0xD3C36113404EA4A9ULL},  // 5^-4
    {0x83126E978D4FDF3BULL, 0x645A1CAC083126EAULL},  // 5^-3
    {0xA3D70A3D70A3D70AULL, 0x3D70A3D70A3D70A4ULL},  // 5^-2
    {0xCCCCCCCCCCCCCCCCULL, 0xCCCCCCCCCCCCCCCDULL},  // 5^-1
    {0x8000000000000000ULL, 0x0000000000000000ULL},  // 5^0
    {0xA000000000000000ULL, 0x0000000000000000ULL},  // 5^1
    {0xC800000000000000ULL, 0x0000000000000000ULL},  // 5^2
    {0xFA00000000000000ULL, 0x0000000000000000ULL},  // 5^3
    {0x9C40000000000000ULL, 0x0000000000000000ULL},  // 5^4
    {0xC350000000000000ULL, 0x0000000000000000ULL},  // 5^5
    {0xF424000000000000ULL, 0x0000000000000000ULL},  // 5^6
    {0x9896800000000000ULL, 0x0000000000000000ULL},  // 5^7
    {0xBEBC200000000000ULL, 0x0000000000000000ULL},  // 5^8
    {0xEE6B280000000000ULL, 0x0000000000000000ULL},  // 5^9
    {0x9502F90000000000ULL, 0x0000000000000000ULL},  // 5^10
    {0xBA43B74000000000ULL, 0x0000000000000000ULL},  // 5^11
    {0xE8D4A51000000000ULL, 0x0000000000000000ULL},  // 5^12
    {0x9184E72A00000000ULL, 0x0000000000000000ULL},  // 5^13
    {0xB5E620F480000000ULL, 0x0000000000000000ULL},  // 5^14
    {0xE35FA931A0000000ULL, 0x0000000000000000ULL},  // 5^15
    {0x8E1BC9BF04000000ULL, 0x0000000000000000ULL},  // 5^16
    {0xB1A2BC2EC5000000ULL, 0x0000000000000000ULL},  // 5^17
    {0xDE0B6B3A76400000ULL, 0x0000000000000000ULL},  // 5^18
    {0x8AC7230489E80000ULL, 0x0000000000000000ULL},  // 5^19
    {0xAD78EBC5AC620000ULL, 0x0000000000000000ULL},  // 5^20
    {0xD8D726B7177A8000ULL, 0x0000000000000000ULL},  // 5^21
    {0x878678326EAC9000ULL, 0x0000000000000000ULL},  // 5^22
    {0xA968163F0A57B400ULL, 0x0000000000000000ULL},  // 5^23
    {0xD3C21BCECCEDA100ULL, 0x0000000000000000ULL},  // 5^24
    {0x84595161401484A0ULL, 0x0000000000000000ULL},  // 5^25
    {0xA56FA5B99019A5C8ULL, 0x0000000000000000ULL},  // 5^26
    {0xCECB8F27F4200F3AULL, 0x0000000000000000ULL},  // 5^27
};

__extension__ using u128 = unsigned __int128;

inline double eisel_lemire(std::uint64_t sig, int e10) {
  constexpr int mantissa_bits = 52;
  const int lz = std::countl_zero(sig);
  const std::uint64_t w = sig << lz;
  const Pow5& p = pow5_128[e10 - min_pow5];
  const u128 first = static_cast<u128>(w) * p.high;
  std::uint64_t high = static_cast<std::uint64_t>(first >> 64);
  std::uint64_t low = static_cast<std::uint64_t>(first);
  // The bits below the double's significand, its rounding bit and the one
  // the top bit may take: when all are ones, the low half of 5^e10 may carry.
  constexpr std::uint64_t precision_mask = ~std::uint64_t{0} >> (mantissa_bits + 3);
  if ((high & precision_mask) == precision_mask) {
    const auto second_high = static_cast<std::uint64_t>((static_cast<u128>(w) * p.low) >> 64);
    low += second_high;
    if (second_high > low) ++high;
  }
  const int upper_bit = static_cast<int>(high >> 63);
  const int shift = upper_bit + 64 - mantissa_bits - 3;
  std::uint64_t mantissa = high >> shift;
  // floor(e10 * log2(10)) + 63, biased.
  int power2 = (((152170 + 65536) * e10) >> 16) + 63 + upper_bit - lz + 1023;
  // Exactly halfway between two doubles (possible only where 5^e10 fits 64
  // bits): round to even rather than up.
  if (low <= 1 && e10 >= -4 && e10 <= 23 && (mantissa & 3) == 1 && (mantissa << shift) == high)
    mantissa &= ~std::uint64_t{1};
  mantissa += mantissa & 1;
  mantissa >>= 1;
  if (mantissa >= (std::uint64_t{2} << mantissa_bits)) {
    mantissa = std::uint64_t{1} << mantissa_bits;
    ++power2;
  }
  mantissa &= ~(std::uint64_t{1} << mantissa_bits);
  // The range of e10 keeps the result normal and finite.
  return std::bit_cast<double>(mantissa | (static_cast<std::uint64_t>(power2) << mantissa_bits));
}

constexpr double exact_pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Finds repeated keys of one large object in about constant time; small
// objects are searched linearly. The entries may move as their vector grows,
// so they are passed to each call.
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

// The sizes of the containers last read at each place of a document, by
// which the scanner sizes the next ones.
struct SizeHints {
  static constexpr int depths = 32;
  static constexpr std::size_t keys = 64;
  static constexpr std::size_t max = 1 << 16;
  std::uint32_t by_depth[depths] = {};
  std::uint32_t by_key[keys] = {};
};

class Scanner {
 public:
  Scanner(std::string_view text, std::size_t pos, int depth)
      : base_(reinterpret_cast<const unsigned char*>(text.data())),
        cur_(base_ + pos),
        end_(base_ + text.size()),
        depth_(depth) {}

  // Arrays and objects are read only once the scanner has hints to keep.
  void use_hints(SizeHints& hints) { hints_ = &hints; }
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

  // Each array and object is allocated once at the size of the last one of
  // its place: the value of the same key in an object, or the last one closed
  // at its depth in an array. Records of one kind share their shape (points,
  // pairs, the same lists), so most containers get their exact room at once
  // and are never moved. Without a guess an array starts with room for four.
  // An object ends at its exact size, as do arrays left with much unused room.
  std::uint32_t* hint_slot() {
    std::uint32_t* slot = keyed_slot_;
    keyed_slot_ = nullptr;
    if (slot != nullptr) return slot;
    return depth_ < SizeHints::depths ? &hints_->by_depth[depth_] : nullptr;
  }
  void key_slot(std::string_view key) {
    std::size_t h = key.size() * 131;
    if (!key.empty())
      h += static_cast<unsigned char>(key.front()) * 31 + static_cast<unsigned char>(key.back());
    keyed_slot_ = &hints_->by_key[(h + static_cast<std::size_t>(depth_) * 7) % SizeHints::keys];
  }
  static std::size_t hint_of(const std::uint32_t* slot) { return slot != nullptr ? *slot : 0; }
  static void keep_hint(std::uint32_t* slot, std::size_t size) {
    if (slot != nullptr) *slot = static_cast<std::uint32_t>(std::min<std::size_t>(size, SizeHints::max));
  }

  bool parse_array(Array& arr) {
    if (!enter()) return false;
    std::uint32_t* slot = hint_slot();
    bool first = true;
    auto emit = [&](auto&& v) { arr.emplace_back(std::forward<decltype(v)>(v)); };
    for (;;) {
      bool more = false;
      if (!has_next_element(first, more)) return false;
      if (!more) break;
      if (arr.capacity() == 0) {
        const std::size_t hint = hint_of(slot);
        arr.reserve(hint != 0 ? hint : 4);
      }
      if (!parse_into(emit)) return false;
    }
    keep_hint(slot, arr.size());
    if (arr.capacity() > 2 * arr.size() + 4) arr.shrink_to_fit();
    ++cur_;
    --depth_;
    return true;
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
      if (c != '"') return fail_next(msg::keymust_be_string);
    } else if (c == ',') {
      ++cur_;
      int d = peek_ws();
      if (d == '}') return fail_next(msg::trailing_comma);
      if (d == -1) return fail_next(msg::eof_value);
      if (d != '"') return fail_next(msg::keymust_be_string);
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
    std::uint32_t* slot = hint_slot();
    std::vector<Object::Entry> entries;
    KeyIndex index;
    bool first = true;
    for (;;) {
      bool more = false;
      if (!has_next_key(first, more)) return false;
      if (!more) break;
      // The key is read into its place, and taken out again when repeated.
      if (entries.capacity() == 0) entries.reserve(std::max<std::size_t>(hint_of(slot), 1));
      Object::Entry& entry = entries.emplace_back();
      if (!parse_string(entry.first)) return false;
      if (!object_colon()) return false;
      // A repeated key keeps the later value at the place of the first.
      const std::size_t n = entries.size() - 1;
      std::size_t found = KeyIndex::npos;
      if (n < KeyIndex::threshold) {
        for (std::size_t i = 0; i < n; ++i) {
          if (entries[i].first == entry.first) {
            found = i;
            break;
          }
        }
      } else {
        found = index.find_or_add(entries.data(), entry.first, n);
      }
      if (found == KeyIndex::npos) {
        key_slot(entry.first);
        // The value is built over the null in place; a null holds nothing to release.
        bool ok =
            parse_into([&](auto&& v) { std::construct_at(&entry.second, std::forward<decltype(v)>(v)); });
        keyed_slot_ = nullptr;
        if (!ok) return false;
      } else {
        entries.pop_back();
        Value v;
        if (!parse_value(v)) return false;
        entries[found].second = std::move(v);
      }
    }
    keep_hint(slot, entries.size());
    if (entries.capacity() != entries.size()) entries.shrink_to_fit();
    ++cur_;
    --depth_;
    obj = Object(std::move(entries));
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
        if (const std::uint64_t marks = special_bytes(x); marks != 0) {
          cur_ += first_marked(marks);
          break;
        }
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
    std::size_t sig_digits = 0;  // digits taken into sig
    if (c == '0') {
      if (is_digit(peek_or_null())) return fail_next(msg::invalid_number);
    } else if (c >= '1' && c <= '9') {
      sig = c - '0';
      const unsigned char* p = cur_;
      sig_digits += 1 + take_digits(p, end_, sig, 1, long_sig);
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
      exp10 -= static_cast<std::int64_t>(take_digits(p, end_, sig, sig_digits, long_sig));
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
    if (!long_sig && sig != 0 && e10 >= min_pow5 && e10 <= max_pow5) {
      const double d = eisel_lemire(sig, static_cast<int>(e10));
      emit(positive ? d : -d);
      return true;
    }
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
        if (d != '"') return fail_next(msg::keymust_be_string);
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
  SizeHints* hints_ = nullptr;
  std::uint32_t* keyed_slot_ = nullptr;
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
  SizeHints hints;
  s.use_hints(hints);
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
  SizeHints hints;
  s.use_hints(hints);
  Value v;
  if (!s.parse_value(v) || !s.finish()) return std::unexpected(s.take_error());
  return v;
}

}  // namespace cw::json
