/*
 * Turns paths fixed at build time into plain functions: each returns a macro that must be defined
 * when this source is compiled.
 */
#include "test_paths.h"

namespace zv::test {

const char* assetsDir() { return ZV_TEST_ASSETS_DIR; }
const char* appLibrary() { return ZV_TEST_APP_LIBRARY; }
const char* fixturesDir() { return ZV_TEST_FIXTURES_DIR; }
const char* callPeerProgram() { return ZV_TEST_CALL_PEER; }
const char* startProbeProgram() { return ZV_TEST_START_PROBE; }
const char* gstRegistry() { return ZV_TEST_GST_REGISTRY; }

}  // namespace zv::test
