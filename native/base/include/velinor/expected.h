#pragma once
// The one place that names the `expected` implementation. g++ 12 has no std::expected,
// so tl::expected stands in; use only what std::expected shares, so moving to C++23
// is a change of these lines alone.
#include <tl/expected.hpp>

namespace velinor {
using tl::expected;
using tl::unexpected;
}  // namespace velinor
