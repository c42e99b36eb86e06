/*
 * Fails when the build leaves the tests' source folder path empty.
 */
#include <gtest/gtest.h>

#include "support/paths.h"

TEST(Build, KnowsItsFolders) {
    EXPECT_NE(std::string(zelvar::test::kSourceDir), "");
}
