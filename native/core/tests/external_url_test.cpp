// The address checks of "open_external", and the URL parser under them measured against the
// web-platform-tests URL data.
#include "velinor/external_url.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "velinor/url_parser.h"

namespace velinor {
namespace {

using nlohmann::json;

// ---- the command's own edge cases ----

TEST(CheckExternalUrl, AcceptsWebAddressesAndAnswersTheirNormalisedForm) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://example.com/a b", "https://example.com/a%20b"},
      {"https://example.com/manual de uso.html?q=a b#se ção",
       "https://example.com/manual%20de%20uso.html?q=a%20b#se%20%C3%A7%C3%A3o"},
      {"HTTP://Example.COM/Docs", "http://example.com/Docs"},
      {"HtTpS://EXAMPLE.com", "https://example.com/"},
      {"  https://example.com/\n", "https://example.com/"},
      {"https://exam\tple.com/", "https://example.com/"},
      {"https://bücher.example/", "https://xn--bcher-kva.example/"},
      {"http://ÉXAMPLE.org/", "http://xn--xample-9ua.org/"},
      {"https://example.com:443/", "https://example.com/"},
      {"http://example.com:8080", "http://example.com:8080/"},
      {"http://[::1]:8080/", "http://[::1]:8080/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"https://example.com/a/./b/../c", "https://example.com/a/c"},
      {"https:\\\\example.com\\a", "https://example.com/a"},
      {"https://@example.com/", "https://example.com/"},
  };
  for (const auto& [input, href] : cases) {
    SCOPED_TRACE(input);
    const auto result = check_external_url(input);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, href);
  }
}

TEST(CheckExternalUrl, RejectsWithTheTextTheUserReads) {
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      // not an absolute URL
      {"docs/readme.md", kInvalidAddressText},
      {"/etc/passwd", kInvalidAddressText},
      {"//example.com/", kInvalidAddressText},
      {"#section", kInvalidAddressText},
      {"", kInvalidAddressText},
      {"   ", kInvalidAddressText},
      {"http://", kInvalidAddressText},
      {"https://exa mple.com/", kInvalidAddressText},
      {"http://example.com:99999/", kInvalidAddressText},
      {"http://[::1/", kInvalidAddressText},
      {"http://a<b.com/", kInvalidAddressText},
      {"http://256.256.256.256/", kInvalidAddressText},
      {"http://user@/", kInvalidAddressText},
      {"https://a\u200Cb.example/", kInvalidAddressText},
      {"https://%00.example/", kInvalidAddressText},
      {"1http://example.com/", kInvalidAddressText},
      // another scheme
      {"mailto:someone@example.com", kOnlyHttpText},
      {"file:///etc/passwd", kOnlyHttpText},
      {"FILE://server/share/doc.md", kOnlyHttpText},
      {"ftp://ftp.example.com/pub/", kOnlyHttpText},
      {"javascript:alert(1)", kOnlyHttpText},
      {"JavaScript://example.com/%0Aalert(1)", kOnlyHttpText},
      {"data:text/html,<b>oi</b>", kOnlyHttpText},
      {"httpx://example.com/", kOnlyHttpText},
      {"velinor://localhost/", kOnlyHttpText},
      // credentials before the host
      {"https://user@example.com/", kOnlyHttpText},
      {"https://user:secret@example.com/", kOnlyHttpText},
      {"http://:secret@example.com/", kOnlyHttpText},
      {"http://a@b@example.com/", kOnlyHttpText},
      {"http:user@example.com", kOnlyHttpText},
  };
  for (const auto& [input, text] : cases) {
    SCOPED_TRACE(input);
    const auto result = check_external_url(input);
    ASSERT_FALSE(result.has_value()) << *result;
    EXPECT_EQ(result.error(), text);
  }
}

TEST(CheckExternalUrl, InvalidUtf8IsReadAsReplacementCharacters) {
  const auto result = check_external_url("https://example.com/\xC3(\xFF");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, "https://example.com/%EF%BF%BD(%EF%BF%BD");
  EXPECT_EQ(check_external_url("https://exa\xFFmple.com/").error(), kInvalidAddressText);
}

TEST(ParseUrl, GivesEachPartInItsSerialisedForm) {
  const auto url = parse_url("HTTPS://us%65r:p@ss@[0:0::1]:8443/a/../b%2F?x=1 2#f`g");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "us%65r");
  EXPECT_EQ(url->password, "p%40ss");
  EXPECT_EQ(url->host, "[::1]");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/b%2F");
  EXPECT_EQ(url->query, "x=1%202");
  EXPECT_EQ(url->fragment, "f%60g");
  EXPECT_EQ(url->href, "https://us%65r:p%40ss@[::1]:8443/b%2F?x=1%202#f%60g");

  const auto opaque = parse_url("mailto:a@b.c");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_EQ(opaque->host, std::nullopt);
  EXPECT_EQ(opaque->path, "a@b.c");
}

// The input as a C string literal would show it, so any byte can be printed.
std::string escaped(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string describe(const expected<std::string, std::string>& verdict) {
  return verdict ? "accepted " + *verdict : "rejected \"" + verdict.error() + "\"";
}

// What is wrong with an address the command accepted, or "": what reaches the desktop must
// be printable ASCII without spaces, and must read back as itself.
std::string accepted_address_problem(const std::string& href) {
  for (const char c : href) {
    if (c <= 0x20 || c >= 0x7F) return "accepted address has byte " + std::to_string(+c);
  }
  const auto again = check_external_url(href);
  if (again != expected<std::string, std::string>(href)) return "re-check gives " + describe(again);
  return "";
}

// Pieces that exercise the parser's states: scheme and authority punctuation, IPv4 and IPv6
// forms, percent escapes, dot segments, IDN labels, controls and broken UTF-8.
TEST(CheckExternalUrl, ArbitraryTextGivesAVerdictAndSafeAddresses) {
  const std::vector<std::string> pieces = {
      "http:", "https:", "HTTP://", "file:", "a:",         "//", "/",    "\\",   "@",    ":",
      "::",    "[",      "]",       "?",     "#",          "%",  "%2e",  "%41",  "%zz",  ".",
      "..",    "0x",     "1",       "255",   "4294967296", "07", "xn--", "ß",    "Ⴀ",    "\u200D",
      "٠",     "a",      "Z",       "-",     " ",          "\t", "\n",   "\x01", "\x7f", "\xC3",
      "\xFF",  "|",      "^",       "'",     "`",          "{"};
  const std::vector<std::string> prefixes = {
      "http://", "https://", "HtTp:", "https:\\\\", "http://a", "https://b.c/"};
  std::uint32_t state = 12345;
  const auto next_random = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  std::vector<std::string> problems;
  int accepted = 0;
  for (int round = 0; round < 20000 && problems.size() < 20; ++round) {
    // Most inputs start as a web address, so that the later states are reached often.
    std::string input = next_random() % 4 != 0 ? prefixes[next_random() % prefixes.size()] : "";
    const std::uint32_t length = next_random() % 12;
    for (std::uint32_t k = 0; k < length; ++k) input += pieces[next_random() % pieces.size()];
    const auto verdict = check_external_url(input);
    if (!verdict) {
      if (verdict.error() != kInvalidAddressText && verdict.error() != kOnlyHttpText) {
        problems.push_back(escaped(input) + ": unknown text " + verdict.error());
      }
      continue;
    }
    ++accepted;
    if (const std::string problem = accepted_address_problem(*verdict); !problem.empty()) {
      problems.push_back(escaped(input) + ": " + problem);
    }
  }
  std::string lines;
  for (const std::string& line : problems) lines += "\n" + line;
  EXPECT_TRUE(problems.empty()) << lines;
  EXPECT_GT(accepted, 2000) << "the pieces rarely form an address; the test says little";
}

// ---- the web-platform-tests URL data ----

std::filesystem::path corpus_dir() {
  if (const char* dir = std::getenv("VELINOR_CORPUS")) return std::filesystem::path(dir);
  return std::filesystem::path(VELINOR_CORPUS_DIR);
}

// JSON allows an escaped lone surrogate, which a JavaScript string holds and nlohmann::json
// refuses. The URL API turns such a string into a scalar-value string first, replacing each
// lone surrogate with U+FFFD; this does the same on the escaped text.
std::string replace_lone_surrogate_escapes(const std::string& text) {
  const auto escape_at = [&](std::size_t i) -> std::optional<unsigned> {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return std::nullopt;
    return static_cast<unsigned>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out += text[i++];
      continue;
    }
    const std::optional<unsigned> unit = escape_at(i);
    if (!unit) {  // another escape: copy it whole, so "\\u" is not read as "\u"
      out.append(text, i, 2);
      i += 2;
      continue;
    }
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      const std::optional<unsigned> low = escape_at(i + 6);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        out.append(text, i, 12);
        i += 12;
        continue;
      }
      out += "\\uFFFD";
    } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
      out += "\\uFFFD";
    } else {
      out.append(text, i, 6);
    }
    i += 6;
  }
  return out;
}

json load_corpus(const std::string& name) {
  const std::filesystem::path file = corpus_dir() / "whatwg-url" / name;
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return json::parse(replace_lone_surrogate_escapes(text.str()));
}

bool is_web_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

// The scheme an input names, read the way the parser's first states read it: after trimming
// C0 controls and spaces and dropping tabs and newlines, a letter, then letters, digits, "+",
// "-" or ".", then ":". Also gives what follows the ":".
struct SchemePrefix {
  std::string scheme;
  std::string rest;
};
std::optional<SchemePrefix> scheme_prefix(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
    input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string text;
  for (const char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  }
  const auto is_alpha = [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
  if (text.empty() || !is_alpha(text[0])) return std::nullopt;
  std::size_t i = 1;
  while (i < text.size() && (is_alpha(text[i]) || (text[i] >= '0' && text[i] <= '9') ||
                             text[i] == '+' || text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  if (i == text.size() || text[i] != ':') return std::nullopt;
  SchemePrefix prefix{text.substr(0, i), text.substr(i + 1)};
  for (char& c : prefix.scheme) c = static_cast<char>(c | (is_alpha(c) ? 0x20 : 0));
  return prefix;
}

bool is_special(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
         scheme == "ws" || scheme == "wss";
}

// What a case's expectations say about parsing its input with no base.
enum class Derivation {
  direct,           // no base: the expectations apply as they stand
  base_not_read,    // absolute input whose parse never reads the base
  relative,         // no scheme: with no base the parse fails
  reads_base,       // skipped: the outcome depends on the base
  base_unparsable,  // skipped: an expected failure may be the base's own
};

Derivation derive(const json& test) {
  const json base = test.value("base", json());
  if (base.is_null()) return Derivation::direct;
  const std::optional<SchemePrefix> input = scheme_prefix(test.at("input").get<std::string>());
  if (!input) return Derivation::relative;
  const std::optional<SchemePrefix> base_prefix = scheme_prefix(base.get<std::string>());
  const std::string base_scheme = base_prefix ? base_prefix->scheme : "";
  const auto is_slash = [](char c) { return c == '/' || c == '\\'; };
  // The base is read after "scheme:" only when the base has the same special scheme and
  // the authority's two slashes do not follow (for "file", slashes of either kind).
  if (input->scheme == "file" && base_scheme == "file" &&
      !(input->rest.size() >= 2 && is_slash(input->rest[0]) && is_slash(input->rest[1]))) {
    return Derivation::reads_base;
  }
  if (input->scheme != "file" && is_special(input->scheme) && base_scheme == input->scheme &&
      input->rest.rfind("//", 0) != 0) {
    return Derivation::reads_base;
  }
  if (test.value("failure", false) && !parse_url(base.get<std::string>())) {
    return Derivation::base_unparsable;
  }
  return Derivation::base_not_read;
}

struct Tally {
  int checked = 0;
  int web_exact = 0;      // http(s) input: exact href (and parts) or failure
  int other_verdict = 0;  // another scheme: the command's verdict
  int relative = 0;       // no scheme, given a base: must be "Endereço inválido."
  int failed = 0;         // cases with at least one mismatch
  std::map<std::string, int> skipped;
  std::vector<std::string> mismatches;

  void mismatch(const std::string& where, const std::string& input, const std::string& what) {
    mismatches.push_back(where + " " + escaped(input) + ": " + what);
  }

  // Runs one case's checks and counts it as failed when any of them reported a mismatch.
  template <typename Check>
  void run(Check&& check) {
    const std::size_t before = mismatches.size();
    check();
    if (mismatches.size() != before) ++failed;
  }
};

void check_accepted(const expected<std::string, std::string>& verdict, const std::string& where,
                    const std::string& input, Tally& tally) {
  if (!verdict) return;
  if (const std::string problem = accepted_address_problem(*verdict); !problem.empty()) {
    tally.mismatch(where, input, problem);
  }
}

std::string component(const std::optional<std::string>& part, char lead) {
  return part && !part->empty() ? std::string(1, lead) + *part : "";
}

// Compares the parse with an expected record of the URL API's getters.
std::string compare_parts(const UrlRecord& url, const json& test) {
  const std::string hostname = url.host.value_or("");
  const std::string port = url.port ? std::to_string(*url.port) : "";
  const std::map<std::string, std::string> actual = {
      {"href", url.href},
      {"protocol", url.scheme + ":"},
      {"username", url.username},
      {"password", url.password},
      {"hostname", hostname},
      {"host", port.empty() ? hostname : hostname + ":" + port},
      {"port", port},
      {"pathname", url.path},
      {"search", component(url.query, '?')},
      {"hash", component(url.fragment, '#')},
  };
  std::string differences;
  for (const auto& [key, value] : actual) {
    if (test.contains(key) && test[key].get<std::string>() != value) {
      differences += key + " " + json(value).dump() + " != " + test[key].dump() + "; ";
    }
  }
  return differences;
}

// Checks one case of urltestdata.json's shape.
void check_url_case(const json& test, const std::string& where, Tally& tally) {
  const std::string input = test.at("input").get<std::string>();
  const Derivation derivation = derive(test);
  if (derivation == Derivation::reads_base) {
    ++tally.skipped["resolved against a base of the same scheme"];
    return;
  }
  if (derivation == Derivation::base_unparsable) {
    ++tally.skipped["expected failure with an unparsable base"];
    return;
  }
  ++tally.checked;
  const std::optional<UrlRecord> url = parse_url(input);
  const auto verdict = check_external_url(input);

  if (derivation == Derivation::relative) {
    ++tally.relative;
    if (url) tally.mismatch(where, input, "relative input parsed as " + url->href);
    if (verdict || verdict.error() != kInvalidAddressText) {
      tally.mismatch(where, input, "relative input " + describe(verdict));
    }
    return;
  }

  const bool failure = test.value("failure", false);
  const std::string scheme = failure ? "" : test.at("protocol").get<std::string>();
  const std::optional<SchemePrefix> prefix = scheme_prefix(input);
  const bool web = prefix && is_web_scheme(prefix->scheme);
  web ? ++tally.web_exact : ++tally.other_verdict;

  if (failure) {
    if (url) tally.mismatch(where, input, "expected failure, parsed as " + url->href);
  } else if (!url) {
    tally.mismatch(where, input, "expected " + test.at("href").get<std::string>() + ", failed");
  } else if (const std::string differences = compare_parts(*url, test); !differences.empty()) {
    tally.mismatch(where, input, differences);
  }

  expected<std::string, std::string> want = unexpected(std::string(kInvalidAddressText));
  if (!failure) {
    const bool credentials = !test.at("username").get<std::string>().empty() ||
                             !test.at("password").get<std::string>().empty();
    if ((scheme == "http:" || scheme == "https:") && !credentials) {
      want = test.at("href").get<std::string>();
    } else {
      want = unexpected(std::string(kOnlyHttpText));
    }
  }
  if (verdict != want) {
    tally.mismatch(where, input, "verdict " + describe(verdict) + ", want " + describe(want));
  }
  check_accepted(verdict, where, input, tally);
}

// Checks a host case (toascii.json, IdnaTestV2.json) the way the URL API tests run it: inside
// "https://" + host + "/x".
// True when `text` holds a code point that the ICU this runs on has no data for (the test
// data follows a newer Unicode than Debian's ICU 72, which knows Unicode 15.0).
bool has_code_point_unknown_to_icu(const std::string& text) {
  // `text` comes from JSON, so it is well-formed UTF-8.
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    UChar32 c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (u_charType(c) == U_UNASSIGNED) return true;
    i += length;
  }
  return false;
}

void check_host_case(const std::string& host, const json& output, const std::string& where,
                     Tally& tally) {
  if (!output.is_null() && has_code_point_unknown_to_icu(host)) {
    // A valid label made of code points ICU cannot map, normalise or classify: out of reach
    // until the system's ICU catches up. Expected failures with such code points still run.
    ++tally.skipped["valid host with code points newer than the system ICU's Unicode"];
    return;
  }
  const std::string input = "https://" + host + "/x";
  ++tally.checked;
  ++tally.web_exact;
  const std::optional<UrlRecord> url = parse_url(input);
  const auto verdict = check_external_url(input);
  if (output.is_null()) {
    if (url) tally.mismatch(where, input, "expected failure, parsed as " + url->href);
    if (verdict || verdict.error() != kInvalidAddressText) {
      tally.mismatch(where, input, "verdict " + describe(verdict));
    }
    return;
  }
  const std::string want = "https://" + output.get<std::string>() + "/x";
  if (!url || url->href != want) {
    tally.mismatch(where, input, (url ? url->href : "failure") + " != " + want);
  }
  if (verdict != expected<std::string, std::string>(want)) {
    tally.mismatch(where, input, "verdict " + describe(verdict));
  }
  check_accepted(verdict, where, input, tally);
}

// The ASCII characters that would end the host are percent-encoded, so the host parser sees
// the whole input.
std::string encode_host_ending_code_points(const std::string& host) {
  std::string out;
  for (const char c : host) {
    switch (c) {
      case ':':
        out += "%3A";
        break;
      case '/':
        out += "%2F";
        break;
      case '?':
        out += "%3F";
        break;
      case '#':
        out += "%23";
        break;
      case '\\':
        out += "%5C";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Prints the counts and fails with every disagreement in one message.
void report(const Tally& tally, int minimum_checked) {
  std::string skipped;
  int skipped_total = 0;
  for (const auto& [why, count] : tally.skipped) {
    skipped += "\n  " + std::to_string(count) + " " + why;
    skipped_total += count;
  }
  std::cout << "checked " << tally.checked << " (http(s) exact " << tally.web_exact
            << ", other schemes' verdict " << tally.other_verdict << ", relative " << tally.relative
            << "), passed " << tally.checked - tally.failed << ", skipped " << skipped_total
            << skipped << "\n";
  std::string lines;
  for (const std::string& line : tally.mismatches) lines += "\n" + line;
  EXPECT_EQ(tally.failed, 0) << tally.failed << " cases disagree:" << lines;
  EXPECT_GE(tally.checked, minimum_checked) << "the corpus is incomplete";
}

TEST(UrlParserCorpus, UrlTestData) {
  Tally tally;
  for (const std::string name :
       {"urltestdata.json", "urltestdata-javascript-only.json",
        "ada-extra/ada_extra_urltestdata.json", "ada-extra/ada_long_urltestdata.json"}) {
    const json data = load_corpus(name);
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (!data[i].is_object()) continue;
      tally.run([&] { check_url_case(data[i], name + "[" + std::to_string(i) + "]", tally); });
    }
  }
  {
    // Query and fragment are encoded as UTF-8 whatever the document's encoding.
    const json data = load_corpus("percent-encoding.json");
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (!data[i].is_object()) continue;
      const std::string value = data[i].at("input").get<std::string>();
      const std::string encoded = data[i].at("output").at("utf-8").get<std::string>();
      const std::string input = "https://doesnotmatter.invalid/?" + value + "#" + value;
      const std::string want = "https://doesnotmatter.invalid/?" + encoded + "#" + encoded;
      ++tally.checked;
      ++tally.web_exact;
      const auto verdict = check_external_url(input);
      tally.run([&] {
        if (verdict != expected<std::string, std::string>(want)) {
          tally.mismatch("percent-encoding.json[" + std::to_string(i) + "]", input,
                         describe(verdict) + ", want " + want);
        }
        check_accepted(verdict, "percent-encoding.json", input, tally);
      });
    }
  }
  report(tally, 900);
}

TEST(UrlParserCorpus, HostToAscii) {
  Tally tally;
  const json toascii = load_corpus("toascii.json");
  for (std::size_t i = 0; i < toascii.size(); ++i) {
    if (!toascii[i].is_object()) continue;
    tally.run([&] {
      check_host_case(toascii[i].at("input").get<std::string>(), toascii[i].at("output"),
                      "toascii.json[" + std::to_string(i) + "]", tally);
    });
  }
  const json idna = load_corpus("IdnaTestV2.json");
  for (std::size_t i = 0; i < idna.size(); ++i) {
    if (!idna[i].is_object()) continue;
    const std::string host = idna[i].at("input").get<std::string>();
    if (host.empty()) {
      ++tally.skipped["empty host, which a URL cannot carry"];
      continue;
    }
    tally.run([&] {
      check_host_case(encode_host_ending_code_points(host), idna[i].at("output"),
                      "IdnaTestV2.json[" + std::to_string(i) + "]", tally);
    });
  }
  report(tally, 2500);
}

}  // namespace
}  // namespace velinor
