#pragma once
// The platform's own name for the UTF-16 ↔ WTF-8 conversions the host also uses.
#include "velinor/platform/windows_text.h"
