// The URL Standard's host parser: IPv6 and IPv4 addresses, opaque hosts, and domains, which
// go through ICU's UTS #46 processing.
#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "url_internal.h"
#include "velinor/text.h"

namespace velinor::url_detail {
namespace {

using Ipv6Address = std::array<std::uint16_t, 8>;

// NUL, tab, LF, CR, space, and # / : < > ? @ [ \ ] ^ |
constexpr std::u32string_view kForbiddenHostCodePoints{U"\0\t\n\r #/:<>?@[\\]^|", 17};

// Looks c up in kForbiddenHostCodePoints, whose explicit length of 17 keeps the leading NUL inside
// the view, so U+0000 is found as forbidden too.
constexpr bool is_forbidden_host_code_point(char32_t c) {
  return kForbiddenHostCodePoints.find(c) != std::u32string_view::npos;
}

// A domain also refuses every C0 control, percent and DEL; domain_to_ascii applies this to each
// byte of its ASCII result.
constexpr bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == U'%' || c == 0x7F;
}

// Meaningful only for a code point already checked to be a hex digit: 'B' lower-cases to 'b' and
// gives 'b' - 'a' + 10 = 11.
int hex_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - U'0');
  return static_cast<int>(ascii_lower(c) - U'a') + 10;
}

// ---- IPv6 ----

std::optional<Ipv6Address> parse_ipv6(std::u32string_view input) {
  // address holds the eight 16-bit pieces, piece_index is the next one to fill, and compress is
  // the piece index where "::" stood; at() reads 0 past the end, so lookahead never leaves input.
  Ipv6Address address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const auto at = [&](std::size_t i) -> char32_t { return i < input.size() ? input[i] : 0; };
  const auto at_end = [&] { return pointer >= input.size(); };

  // A leading colon is accepted only as "::", which stands for at least one zero piece: for "::1"
  // pointer moves to 2, and piece_index and compress both become 1.
  if (at(pointer) == U':') {
    if (at(pointer + 1) != U':') return std::nullopt;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (!at_end()) {
    if (piece_index == 8) return std::nullopt;
    // A piece's own trailing colon was consumed already, so a colon here is "::"; only one is
    // allowed, and it too advances piece_index past at least one zero piece.
    if (input[pointer] == U':') {
      if (compress) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // Reads at most four hex digits; a fifth is neither '.' nor ':' and fails at the check after
    // the piece.
    while (length < 4 && !at_end() && is_ascii_hex_digit(input[pointer])) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(input[pointer]));
      ++pointer;
      ++length;
    }
    if (!at_end() && input[pointer] == U'.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return std::nullopt;
      // The digits began an IPv4 address, so they are read again as decimal; it needs two pieces,
      // hence piece_index at most 6.
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (!at_end()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (input[pointer] == U'.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        // Each number needs a digit, '0' followed by another digit is refused, and a number fails
        // as soon as it passes 255.
        if (at_end() || !is_ascii_digit(input[pointer])) return std::nullopt;
        while (!at_end() && is_ascii_digit(input[pointer])) {
          const auto number = static_cast<unsigned>(input[pointer] - U'0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;  // a leading zero
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    // A colon after a piece needs something after it, so "1:" fails while "1::" goes on to the
    // "::" branch; any other character fails.
    if (!at_end() && input[pointer] == U':') {
      ++pointer;
      if (at_end()) return std::nullopt;
    } else if (!at_end()) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Moves the pieces read after "::" to the end by swapping from the back: for "::1", swaps is 2 -
  // 1 = 1, so address[1] swaps with address[7], giving 0:0:0:0:0:0:0:1. Without "::" all eight
  // pieces must have been read.
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

// best_length starts at 1, so only runs of two or more zero pieces compress, and the strict
// comparison keeps the first of equal runs; pieces print as lower-case hex without leading zeros,
// so 0,…,0,1 gives "[::1]".
std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best_length) {
      best_length = end - i;
      compress = i;
    }
    i = end;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    // At the run's start "::" is written whole when it opens the address, otherwise one ':' after
    // the previous piece's own colon; ignore_zero then skips the rest of the run.
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string piece;
    unsigned value = address[i];
    do {
      piece.insert(piece.begin(), kHex[value & 0xF]);
      value >>= 4;
    } while (value != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- IPv4 ----

// Values beyond 2^32 are all failures in the end, so larger numbers saturate here.
constexpr std::uint64_t kIpv4NumberCap = std::uint64_t{1} << 40;

// "0x" or "0X" selects hex and a leading 0 with more digits selects octal, so "010" is 8, "09"
// fails and a bare "0x" is 0. The 2^40 cap keeps value * 16 + 15 well inside 64 bits.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : input) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && is_ascii_hex_digit(static_cast<char32_t>(c))) {
      digit = static_cast<unsigned>(hex_value(static_cast<char32_t>(c)));
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    value = std::min(value * radix + digit, kIpv4NumberCap);
  }
  return value;
}

// Always returns at least one part: "" gives one empty part, "a..b" gives a, an empty part and b,
// and a trailing dot gives a trailing empty part.
std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// One trailing dot is ignored, so "1.2.3.4." is judged by its "4"; a last part of decimal digits
// counts whatever its size, otherwise it must parse as an IPv4 number, as "0x1f" does and "0xg"
// does not.
bool ends_in_a_number(std::string_view domain) {
  std::vector<std::string_view> parts = split_on_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view domain) {
  std::vector<std::string_view> parts = split_on_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const std::optional<std::uint64_t> number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // All but the last number must fit a byte, and the last fills the 5 - n bytes left: for "1.2.3",
  // 3 < 2^16 and the address is (1 << 24) + (2 << 16) + 3, printed as 1.2.0.3. Empty parts, as in
  // "1..2", fail earlier.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

// ---- domains ----

struct UidnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// ICU's UTS #46 instances are immutable once opened, so one serves every thread.
const UIDNA* uts46() {
  // Built once on first use; if opening fails the pointer stays null, and uts46_to_ascii then
  // refuses every domain it is given.
  static const std::unique_ptr<UIDNA, UidnaCloser> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return std::unique_ptr<UIDNA, UidnaCloser>(U_SUCCESS(status) ? idna : nullptr);
  }();
  return instance.get();
}

// Errors of checks that browsers run with CheckHyphens and VerifyDnsLength off.
constexpr std::uint32_t kRelaxedErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// UTS #46 mapping changes since Unicode 15.0, the data of the ICU that Debian 12 ships
// (ICU 72): each entry maps `first`..`last` to `to` + (code point - `first`), or removes the
// code point when `to` is 0. Browsers and the URL test data use the current mapping table.
// This is every code point that ICU 72 knows and whose mapping differs, found by comparing
// ICU 72's "uts46" normaliser with the Unicode 18.0 IdnaMappingTable code point by code
// point (U+1806, now valid, cannot be expressed as a mapping and stays refused). Applying
// it before ICU is a no-op on an ICU that already has the newer table.
struct MappingUpdate {
  char32_t first;
  char32_t last;
  char32_t to;
};
constexpr MappingUpdate kMappingUpdates[] = {
    {0x04C0, 0x04C0, 0x04CF},    {0x10A0, 0x10C5, 0x2D00},   {0x115F, 0x1160, 0},
    {0x17B4, 0x17B5, 0},         {0x180E, 0x180E, 0},        {0x1E9E, 0x1E9E, 0x00DF},
    {0x2061, 0x2063, 0},         {0x206A, 0x206F, 0},        {0x2132, 0x2132, 0x214E},
    {0x2183, 0x2183, 0x2184},    {0x3164, 0x3164, 0},        {0xFFA0, 0xFFA0, 0},
    {0x1D173, 0x1D17A, 0},       {0x2F868, 0x2F868, 0x36FC}, {0x2F874, 0x2F874, 0x5F53},
    {0x2F91F, 0x2F91F, 0x243AB}, {0x2F95F, 0x2F95F, 0x7AEE}, {0x2F9BF, 0x2F9BF, 0x45D7},
};

// Each code point takes the first entry covering it, either dropped or shifted by its offset into
// the entry, then goes to UTF-16 with a surrogate pair past the BMP: U+1F600 becomes 0xD83D
// 0xDE00.
std::u16string to_utf16_with_current_mapping(std::u32string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    bool removed = false;
    for (const MappingUpdate& update : kMappingUpdates) {
      if (c < update.first || c > update.last) continue;
      removed = update.to == 0;
      c = update.to + (c - update.first);
      break;
    }
    if (removed) continue;
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

// The size check keeps source.size() * 2 + 64 within int32_t. On U_BUFFER_OVERFLOW_ERROR the
// buffer is resized once to the length ICU reports and the call repeated; any error outside
// kRelaxedErrors refuses the domain.
std::optional<std::string> uts46_to_ascii(std::u32string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::nullopt;
  const std::u16string source = to_utf16_with_current_mapping(domain);
  if (source.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::nullopt;
  std::u16string result(source.size() * 2 + 64, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII(idna, source.data(), static_cast<int32_t>(source.size()), result.data(),
                          static_cast<int32_t>(result.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      result.assign(static_cast<std::size_t>(length), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    if ((info.errors & ~kRelaxedErrors) != 0) return std::nullopt;
    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(length));
    for (int32_t i = 0; i < length; ++i) {
      const char16_t unit = result[static_cast<std::size_t>(i)];
      if (unit > 0x7F) return std::nullopt;  // ToASCII output is ASCII unless it failed
      ascii += static_cast<char>(unit);
    }
    return ascii;
  }
  return std::nullopt;
}

// Only domains with a non-ASCII code point go through UTS #46; an ASCII one is lower-cased, so
// "Example.COM" gives "example.com". Either result must be non-empty and free of forbidden domain
// code points.
std::optional<std::string> domain_to_ascii(std::u32string_view domain) {
  std::optional<std::string> result;
  bool ascii = true;
  for (const char32_t c : domain) ascii = ascii && c < 0x80;
  if (ascii) {
    // Browsers take an ASCII domain as it stands, whatever UTS #46 would say of its
    // "xn--" labels, and so does the standard.
    result.emplace();
    for (const char32_t c : domain) result->push_back(static_cast<char>(ascii_lower(c)));
  } else {
    result = uts46_to_ascii(domain);
  }
  if (!result || result->empty()) return std::nullopt;
  for (const char c : *result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

// Works on the UTF-8 bytes of input: '%' followed by two hex digits becomes that byte, so "a%2Eb"
// gives "a.b"; a '%' without two hex digits after it, as in "%zz", is kept.
std::string percent_decode(std::u32string_view input) {
  std::string bytes;
  for (const char32_t c : input) append_utf8(bytes, c);
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '%' && i + 2 < bytes.size() &&
        is_ascii_hex_digit(static_cast<unsigned char>(bytes[i + 1])) &&
        is_ascii_hex_digit(static_cast<unsigned char>(bytes[i + 2]))) {
      out += static_cast<char>(hex_value(static_cast<unsigned char>(bytes[i + 1])) * 16 +
                               hex_value(static_cast<unsigned char>(bytes[i + 2])));
      i += 2;
    } else {
      out += bytes[i];
    }
  }
  return out;
}

// Any forbidden host code point fails the whole host; every other one is appended through
// append_percent_encoded with the C0 control set.
std::optional<std::string> parse_opaque_host(std::u32string_view input) {
  std::string out;
  for (const char32_t c : input) {
    if (is_forbidden_host_code_point(c)) return std::nullopt;
    append_percent_encoded(out, c, EncodeSet::c0_control);
  }
  return out;
}

}  // namespace

std::optional<std::string> parse_host(std::u32string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == U'[') {
    if (input.size() < 2 || input.back() != U']') return std::nullopt;
    const std::optional<Ipv6Address> address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (is_opaque) return parse_opaque_host(input);
  const std::u32string domain = decode_utf8(percent_decode(input));
  std::optional<std::string> ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain) return std::nullopt;
  if (ends_in_a_number(*ascii_domain)) return parse_ipv4(*ascii_domain);
  return ascii_domain;
}

}  // namespace velinor::url_detail
