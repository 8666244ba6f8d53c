#pragma once
// The running process as the operating system sees it.
#include <string>
#include <system_error>
#include <vector>

#include "velinor/expected.h"

namespace velinor::platform {

/// The process's command-line arguments as they stand at the moment of the call, the
/// program's own path first, each exactly as the system passed it (bytes, not re-encoded).
/// Fails with the system error when they cannot be read.
[[nodiscard]] expected<std::vector<std::string>, std::error_code> process_arguments();

}  // namespace velinor::platform
