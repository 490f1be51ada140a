#pragma once
// Build-time settings.
namespace zv {

// The server's origin, without a trailing slash (CMake cache variable ZELVORAN_BASE_URL).
inline constexpr const char* kBaseUrl = ZELVORAN_BASE_URL;
// This build's number, compared with the server's `min_build`.
inline constexpr int kBuildNumber = 1;

}  // namespace zv
