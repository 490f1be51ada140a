// zv-devserver: the fake server on 127.0.0.1 for running the app by hand.
#include <csignal>
#include <cstdlib>
#include <unistd.h>
#include <iostream>
#include <string>

#include "dev_server.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }
}  // namespace

int main(int argc, char** argv) {
  int port = 8765;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--demo") {
      // Demo accounts come with the sign-in actions.
    } else {
      std::cerr << "usage: zv-devserver [--port N] [--demo]\n";
      return 2;
    }
  }
  zv::dev::DevServer server;
  if (server.start("127.0.0.1", port) < 0) {
    std::cerr << "zv-devserver: cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  std::cout << "zv-devserver: listening on " << server.baseUrl() << std::endl;
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  while (!stopRequested) pause();
  server.stop();
  return 0;
}
