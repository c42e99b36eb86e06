#pragma once

// Where the tests find the project's programs and database scripts.
namespace zelvar::test {
inline constexpr const char* kSourceDir = ZELVAR_SOURCE_DIR;
inline constexpr const char* kBinDir = ZELVAR_BIN_DIR;
}  // namespace zelvar::test
