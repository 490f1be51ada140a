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
// zv_call_peer, a copy of the app for calls across processes.
const char* callPeerProgram();
// zv_start_probe, the launcher's host that lists what a fresh start to the sign-in page maps.
const char* startProbeProgram();
// The GStreamer plugin registry that every test process of this build shares.
const char* gstRegistry();

}  // namespace zv::test
