// The URL Standard's basic URL parser without a base URL and without a state override, and
// the URL serialiser. With no base, every state that would resolve against one is a failure,
// so the relative states do not exist here.
#include "velinor/url_parser.h"

#include <cstddef>
#include <vector>

#include "url_internal.h"
#include "velinor/text.h"

namespace velinor {
namespace url_detail {

namespace {

// Every set contains the C0 controls and every code point above U+007E. The cases fall through
// from the widest set down, so userinfo adds its own characters to those of path, and path adds
// its own to those of query. The apostrophe test names special_query explicitly, so path and
// userinfo, which pass through that case, do not pick it up. Fragment stands apart: it leaves '#'
// as it is but encodes the backtick.
bool in_encode_set(char32_t c, EncodeSet set) {
  if (c <= 0x1F || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::userinfo:
      if (c == U'/' || c == U':' || c == U';' || c == U'=' || c == U'@' ||
          (c >= U'[' && c <= U'^') || c == U'|') {
        return true;
      }
      [[fallthrough]];
    case EncodeSet::path:
      if (c == U'?' || c == U'^' || c == U'`' || c == U'{' || c == U'}') return true;
      [[fallthrough]];
    case EncodeSet::special_query:
      if (set == EncodeSet::special_query && c == U'\'') return true;
      [[fallthrough]];
    case EncodeSet::query:
      return c == U' ' || c == U'"' || c == U'#' || c == U'<' || c == U'>';
    case EncodeSet::fragment:
      return c == U' ' || c == U'"' || c == U'<' || c == U'>' || c == U'`';
    case EncodeSet::c0_control:
      return false;
  }
  return false;
}

}  // namespace

// A code point outside the set is ASCII, so the narrowing cast keeps it intact. An encoded code
// point is written as its UTF-8 bytes, each one as '%' and two upper-case hex digits: U+00E9
// becomes "%C3%A9", and a space in a query becomes "%20".
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set) {
  if (!in_encode_set(c, set)) {
    out += static_cast<char>(c);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string bytes;
  append_utf8(bytes, c);
  for (const char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
}

}  // namespace url_detail

namespace {

using namespace url_detail;

// Sentinel that at() returns past either end of the input. It is above every code point, so no
// state can mistake it for a character.
constexpr char32_t kEof = 0xFFFFFFFF;

// The loop reads one code point per step at pointer_. A state that wants the next state to read
// the same code point again decrements pointer_ before the loop's increment.
enum class State {
  scheme_start,
  scheme,
  special_authority_slashes,
  special_authority_ignore_slashes,
  path_or_authority,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
         scheme == "ws" || scheme == "wss";
}

// Covers every C0 control (U+0000 to U+001F) and the space, which is the set trimmed from both
// ends of the input.
bool is_c0_control_or_space(char32_t c) {
  return c <= 0x20;
}
bool is_tab_or_newline(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D;
}

// True for two code points: an ASCII letter, then ':' or '|', as in "C|". The string_view overload
// tests an already encoded segment the same way.
bool is_windows_drive_letter(std::u32string_view text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == U':' || text[1] == U'|');
}
bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) &&
         (text[1] == ':' || text[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

// Segments are tested after percent-encoding, so the encoded forms of '.' count too, in either
// case: "%2E" is a single dot and ".%2e" is a double dot.
bool is_single_dot_segment(std::string_view segment) {
  return segment == "." || equals_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment) {
  return segment == ".." || equals_ignoring_ascii_case(segment, ".%2e") ||
         equals_ignoring_ascii_case(segment, "%2e.") ||
         equals_ignoring_ascii_case(segment, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
std::u32string preprocess(std::string_view text) {
  // Example: " a\tb \n" loses its leading space, its trailing space and newline, then the inner
  // tab, which leaves "ab".
  const std::u32string decoded = decode_utf8(text);
  std::size_t begin = 0;
  std::size_t end = decoded.size();
  while (begin < end && is_c0_control_or_space(decoded[begin])) ++begin;
  while (end > begin && is_c0_control_or_space(decoded[end - 1])) --end;
  std::u32string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    if (!is_tab_or_newline(decoded[i])) out += decoded[i];
  }
  return out;
}

// host is absent without an authority and may be empty, as in file URLs. query and fragment stay
// absent until '?' or '#' is seen, so an empty one still serialises its delimiter.
struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  bool has_opaque_path = false;
  std::string opaque_path;
  std::vector<std::string> path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool special() const { return is_special_scheme(scheme); }

  void shorten_path() {
    if (scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }
};

class Parser {
 public:
  explicit Parser(std::u32string input) : input_(std::move(input)) {}

  std::optional<Url> run();

 private:
  // Any index outside the input, negative ones included, reads as kEof. This lets the end be
  // processed as one extra step and lets next() look past the last code point.
  char32_t at(std::ptrdiff_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < input_.size()
               ? input_[static_cast<std::size_t>(index)]
               : kEof;
  }
  // The code point after the current one, or kEof.
  char32_t next() const { return at(pointer_ + 1); }
  // True only after the kEof step has run. A state that decrements pointer_ during that step makes
  // the loop run kEof again in the new state.
  bool at_end() const { return static_cast<std::size_t>(pointer_) >= input_.size(); }

  bool scheme_state(char32_t c);
  bool authority_state(char32_t c);
  bool host_state(char32_t c);
  bool port_state(char32_t c);
  bool file_host_state(char32_t c);
  void path_state(char32_t c);
  void query_state(char32_t c);

  std::u32string input_;
  std::ptrdiff_t pointer_ = 0;
  State state_ = State::scheme_start;
  Url url_;
  std::u32string buffer_;
  std::string path_buffer_;  // the current path segment, already percent-encoded
  // This flag and password_token_seen_ persist across every '@' of the authority, so only the
  // first ':' in all of the credentials splits the username from the password.
  bool at_sign_seen_ = false;
  // Set between '[' and ']' so that the colons of an IPv6 address are not taken as the port
  // separator.
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

// Empty input fails at once, because kEof is not a letter.
std::optional<Url> Parser::run() {
  for (;;) {
    const char32_t c = at(pointer_);
    bool ok = true;
    switch (state_) {
      case State::scheme_start:
        // Without a scheme the input is relative, and there is nothing to resolve it against.
        if (!is_ascii_alpha(c)) return std::nullopt;
        buffer_ += ascii_lower(c);
        state_ = State::scheme;
        break;
      case State::scheme:
        ok = scheme_state(c);
        break;
      case State::special_authority_slashes:
        if (c == U'/' && next() == U'/') {
          state_ = State::special_authority_ignore_slashes;
          ++pointer_;
        } else {
          state_ = State::special_authority_ignore_slashes;
          --pointer_;
        }
        break;
      case State::special_authority_ignore_slashes:
        if (c != U'/' && c != U'\\') {
          state_ = State::authority;
          --pointer_;
        }
        break;
      case State::path_or_authority:
        if (c == U'/') {
          state_ = State::authority;
        } else {
          state_ = State::path;
          --pointer_;
        }
        break;
      case State::authority:
        ok = authority_state(c);
        break;
      case State::host:
        ok = host_state(c);
        break;
      case State::port:
        ok = port_state(c);
        break;
      case State::file:
        url_.scheme = "file";
        url_.host = "";
        if (c == U'/' || c == U'\\') {
          state_ = State::file_slash;
        } else {
          state_ = State::path;
          --pointer_;
        }
        break;
      case State::file_slash:
        if (c == U'/' || c == U'\\') {
          state_ = State::file_host;
        } else {
          state_ = State::path;
          --pointer_;
        }
        break;
      case State::file_host:
        ok = file_host_state(c);
        break;
      case State::path_start:
        if (url_.special()) {
          state_ = State::path;
          if (c != U'/' && c != U'\\') --pointer_;
        } else if (c == U'?') {
          url_.query = "";
          state_ = State::query;
        } else if (c == U'#') {
          url_.fragment = "";
          state_ = State::fragment;
        } else if (c != kEof) {
          state_ = State::path;
          if (c != U'/') --pointer_;
        }
        break;
      case State::path:
        path_state(c);
        break;
      case State::opaque_path:
        if (c == U'?') {
          url_.query = "";
          state_ = State::query;
        } else if (c == U'#') {
          url_.fragment = "";
          state_ = State::fragment;
        } else if (c == U' ') {
          // A space right before the query or fragment would be lost to trimming when the
          // URL is read back, so it is kept encoded there.
          const char32_t following = next();
          url_.opaque_path += (following == U'?' || following == U'#') ? "%20" : " ";
        } else if (c != kEof) {
          // Only C0 controls and code points above U+007E are encoded in an opaque path; "mailto:a
          // b" keeps its space literally.
          append_percent_encoded(url_.opaque_path, c, EncodeSet::c0_control);
        }
        break;
      case State::query:
        query_state(c);
        break;
      case State::fragment:
        // fragment is always engaged here, because every transition into this state sets it to ""
        // first.
        if (c != kEof) append_percent_encoded(*url_.fragment, c, EncodeSet::fragment);
        break;
    }
    if (!ok) return std::nullopt;
    if (at_end()) break;
    ++pointer_;
  }
  return std::move(url_);
}

// Scheme characters are lower-cased as they arrive, so "HTTP:" gives "http". kEof, or any other
// code point before ':', fails the parse, as with "ab" or "a b:".
bool Parser::scheme_state(char32_t c) {
  if (is_ascii_alpha(c) || is_ascii_digit(c) || c == U'+' || c == U'-' || c == U'.') {
    buffer_ += ascii_lower(c);
    return true;
  }
  if (c != U':') return false;  // no scheme: a relative reference
  for (const char32_t letter : buffer_) url_.scheme += static_cast<char>(letter);
  buffer_.clear();
  if (url_.scheme == "file") {
    state_ = State::file;
  } else if (url_.special()) {
    state_ = State::special_authority_slashes;
  } else if (next() == U'/') {
    state_ = State::path_or_authority;
    ++pointer_;
  } else {
    url_.has_opaque_path = true;
    state_ = State::opaque_path;
  }
  return true;
}

bool Parser::authority_state(char32_t c) {
  if (c == U'@') {
    if (at_sign_seen_) buffer_.insert(0, U"%40");
    at_sign_seen_ = true;
    for (const char32_t code_point : buffer_) {
      if (code_point == U':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_percent_encoded(password_token_seen_ ? url_.password : url_.username, code_point,
                             EncodeSet::userinfo);
    }
    buffer_.clear();
    return true;
  }
  if (c == kEof || c == U'/' || c == U'?' || c == U'#' || (url_.special() && c == U'\\')) {
    if (at_sign_seen_ && buffer_.empty()) return false;  // credentials but no host
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::host;
    return true;
  }
  buffer_ += c;
  return true;
}

bool Parser::host_state(char32_t c) {
  if (c == U':' && !inside_brackets_) {
    if (buffer_.empty()) return false;
    url_.host = parse_host(buffer_, !url_.special());
    if (!url_.host) return false;
    buffer_.clear();
    state_ = State::port;
    return true;
  }
  if (c == kEof || c == U'/' || c == U'?' || c == U'#' || (url_.special() && c == U'\\')) {
    // The terminator is read again in path_start. A special scheme requires a host. Other schemes
    // pass even an empty host to parse_host, and its nullopt fails the whole parse.
    --pointer_;
    if (url_.special() && buffer_.empty()) return false;
    url_.host = parse_host(buffer_, !url_.special());
    if (!url_.host) return false;
    buffer_.clear();
    state_ = State::path_start;
    return true;
  }
  if (c == U'[') inside_brackets_ = true;
  if (c == U']') inside_brackets_ = false;
  buffer_ += c;
  return true;
}

bool Parser::port_state(char32_t c) {
  if (is_ascii_digit(c)) {
    buffer_ += c;
    return true;
  }
  if (c == kEof || c == U'/' || c == U'?' || c == U'#' || (url_.special() && c == U'\\')) {
    if (!buffer_.empty()) {
      std::uint32_t port = 0;
      for (const char32_t digit : buffer_) {
        port = port * 10 + (digit - U'0');
        if (port > 65535) return false;
      }
      const auto value = static_cast<std::uint16_t>(port);
      if (default_port(url_.scheme) == value) {
        url_.port.reset();
      } else {
        url_.port = value;
      }
      buffer_.clear();
    }
    state_ = State::path_start;
    --pointer_;
    return true;
  }
  // Any other code point, a letter for example, fails the parse.
  return false;
}

bool Parser::file_host_state(char32_t c) {
  if (c == kEof || c == U'/' || c == U'\\' || c == U'?' || c == U'#') {
    --pointer_;
    if (is_windows_drive_letter(buffer_)) {
      // "file://C:/..." names a drive, not a host: the letter stays in the buffer and
      // becomes the path's first segment.
      state_ = State::path;
      for (const char32_t letter : buffer_) path_buffer_ += static_cast<char>(letter);
      buffer_.clear();
    } else if (buffer_.empty()) {
      url_.host = "";
      state_ = State::path_start;
    } else {
      std::optional<std::string> host = parse_host(buffer_, !url_.special());
      if (!host) return false;
      if (*host == "localhost") host->clear();
      url_.host = std::move(host);
      buffer_.clear();
      state_ = State::path_start;
    }
    return true;
  }
  buffer_ += c;
  return true;
}

void Parser::path_state(char32_t c) {
  const bool slash = c == U'/' || (url_.special() && c == U'\\');
  if (c == kEof || slash || c == U'?' || c == U'#') {
    if (is_double_dot_segment(path_buffer_)) {
      url_.shorten_path();
      if (!slash) url_.path.emplace_back();
    } else if (is_single_dot_segment(path_buffer_)) {
      if (!slash) url_.path.emplace_back();
    } else {
      // The first segment of a file path is stored in normalised form, so "C|" becomes "C:".
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(path_buffer_)) {
        path_buffer_[1] = ':';
      }
      url_.path.push_back(path_buffer_);
    }
    path_buffer_.clear();
    if (c == U'?') {
      url_.query = "";
      state_ = State::query;
    } else if (c == U'#') {
      url_.fragment = "";
      state_ = State::fragment;
    }
    return;
  }
  append_percent_encoded(path_buffer_, c, EncodeSet::path);
}

void Parser::query_state(char32_t c) {
  if (c == U'#' || c == kEof) {
    const EncodeSet set = url_.special() ? EncodeSet::special_query : EncodeSet::query;
    for (const char32_t code_point : buffer_) append_percent_encoded(*url_.query, code_point, set);
    buffer_.clear();
    if (c == U'#') {
      url_.fragment = "";
      state_ = State::fragment;
    }
    return;
  }
  buffer_ += c;
}

// Returns the opaque path as it is; otherwise puts '/' before every segment, so [] gives "" and
// [""] gives "/".
std::string serialize_path(const Url& url) {
  if (url.has_opaque_path) return url.opaque_path;
  std::string out;
  for (const std::string& segment : url.path) {
    out += '/';
    out += segment;
  }
  return out;
}

// Builds href from the path the record already holds as text. Credentials appear when either part
// is non-empty, and the ':' appears only with a password. With no host, a path such as "//x" is
// written "scheme:/.//x".
std::string serialize(const UrlRecord& url, bool opaque) {
  std::string out = url.scheme + ":";
  if (url.host) {
    out += "//";
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) out.append(":").append(url.password);
      out += '@';
    }
    out += *url.host;
    if (url.port) out.append(":").append(std::to_string(*url.port));
  } else if (!opaque && url.path.size() > 1 && url.path[0] == '/' && url.path[1] == '/') {
    // Without this, a path starting with an empty segment would read back as a host.
    out += "/.";
  }
  out += url.path;
  if (url.query) out.append("?").append(*url.query);
  if (url.fragment) out.append("#").append(*url.fragment);
  return out;
}

}  // namespace

// record.path must be filled before serialize, which reads it. The opaque flag comes from the
// parsed Url.
std::optional<UrlRecord> parse_url(std::string_view input) {
  std::optional<Url> url = Parser(preprocess(input)).run();
  if (!url) return std::nullopt;
  UrlRecord record;
  record.scheme = std::move(url->scheme);
  record.username = std::move(url->username);
  record.password = std::move(url->password);
  record.host = std::move(url->host);
  record.port = url->port;
  record.path = serialize_path(*url);
  record.query = std::move(url->query);
  record.fragment = std::move(url->fragment);
  record.href = serialize(record, url->has_opaque_path);
  return record;
}

}  // namespace velinor
