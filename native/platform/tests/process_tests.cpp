/*
 * Checks that process_arguments succeeds and returns a nonempty list whose first entry is the
 * running test program, named platform_tests.
 */
#include <gtest/gtest.h>

#include "velinor/platform/process.h"

namespace velinor::platform {
namespace {

TEST(ProcessArguments, StartWithTheProgramItself) {
  const auto arguments = process_arguments();
  ASSERT_TRUE(arguments.has_value()) << arguments.error().message();
  ASSERT_FALSE(arguments->empty());
  EXPECT_NE(arguments->front().find("platform_tests"), std::string::npos) << arguments->front();
}

}  // namespace
}  // namespace velinor::platform
