#pragma once
// Windows names are UTF-16 and may hold unpaired surrogates; the platform interface speaks
// 8-bit strings. Names cross the boundary as WTF-8 (UTF-8 that also encodes a lone surrogate
// as its three-byte form), so every name the system reports comes back to it unchanged, and
// the core's replacement of ill-formed UTF-8 by U+FFFD covers ill-formed UTF-16 too.
#include <string>
#include <string_view>

namespace velinor::platform::windows {

/// The WTF-8 form of UTF-16 units.
[[nodiscard]] std::string narrow(std::wstring_view wide);

/// The UTF-16 units of WTF-8 text. Bytes that are not WTF-8 become U+FFFD, so no such name
/// can ever reach the system as a different, existing name.
[[nodiscard]] std::wstring widen(std::string_view text);

}  // namespace velinor::platform::windows
