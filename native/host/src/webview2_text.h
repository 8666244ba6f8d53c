#pragma once
// Strings WebView2 hands out (allocated with CoTaskMemAlloc, owned by the caller) as UTF-8.
#include <objbase.h>

#include <cstdio>
#include <string>

#include "velinor/platform/windows_text.h"

namespace velinor::host {

/// The text of `owned` as WTF-8, freeing it; empty for null.
inline std::string take_string(LPWSTR owned) {
  if (owned == nullptr) return {};
  std::string text = platform::windows::narrow(owned);
  CoTaskMemFree(owned);
  return text;
}

/// An HRESULT as the hexadecimal code the documentation lists ("0x80070002").
inline std::string hresult_text(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

}  // namespace velinor::host
