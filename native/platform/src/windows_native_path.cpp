// Windows canonical paths: what GetFinalPathNameByHandleW answers with the DOS volume name,
// "\\?\C:\Docs\Guia" or "\\?\UNC\server\share\Docs", "\" between components.
#include "velinor/platform/native_path.h"

namespace velinor::platform {

namespace {

constexpr std::string_view verbatim = "\\\\?\\";
constexpr std::string_view verbatim_unc = "\\\\?\\UNC\\";

bool is_drive_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

char native_separator() noexcept {
  return '\\';
}

// Counts the leading characters that form the root, or 0 if none is recognised: "\\?\C:\Docs"
// gives 7 (four prefix characters plus "C:\"), and a UNC path's root runs through the backslash
// after the share.
std::size_t root_length(std::string_view path) noexcept {
  if (path.starts_with(verbatim_unc)) {
    // \\?\UNC\server\share\ : the share is the root.
    const std::size_t server_end = path.find('\\', verbatim_unc.size());
    // With no backslash after the server name there is no share, so no root.
    if (server_end == std::string_view::npos) return 0;
    const std::size_t share_end = path.find('\\', server_end + 1);
    // A path ending at the share name is all root.
    return share_end == std::string_view::npos ? path.size() : share_end + 1;
  }
  std::string_view rest = path;
  if (rest.starts_with(verbatim)) rest.remove_prefix(verbatim.size());
  if (rest.size() >= 3 && is_drive_letter(rest[0]) && rest[1] == ':' && rest[2] == '\\')
    return path.size() - rest.size() + 3;
  return 0;
}

std::string display_path(std::string_view path) {
  if (path.starts_with(verbatim_unc)) return std::string(path.substr(verbatim.size()));
  // Drops the four-character verbatim prefix, so "\\?\C:\Docs" shows as "C:\Docs".
  if (path.starts_with(verbatim)) return std::string(path.substr(verbatim.size()));
  return std::string(path);
}

}  // namespace velinor::platform
