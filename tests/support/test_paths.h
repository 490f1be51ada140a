#pragma once
// Paths of this build that tests read. Only test_paths.cpp is compiled with them, so the other test
// files carry no build folder and ccache shares them between checkouts.
namespace zv::test {

// The laid-out assets (fonts, images).
const char* assetsDir();
// The app library the host loads.
const char* appLibrary();
// tests/fixtures in the source tree.
const char* fixturesDir();

}  // namespace zv::test
