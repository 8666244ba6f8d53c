#pragma once
// The file system the save tests use: the real one, with a step of a save made to fail or
// hooked on demand (a rename that fails, a flush that fails, a change on disk in between).
#include "file_test_support.h"

namespace velinor::testing {

using FaultyFileSystem = HookedFileSystem;

}  // namespace velinor::testing
