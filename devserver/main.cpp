// zv-devserver: the fake server on 127.0.0.1 for running the app by hand.
#include <csignal>
#include <cstdlib>
#include <unistd.h>
#include <iomanip>
#include <iostream>
#include <string>

#include "dev_server.h"
#include "sealed_seed.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

void addDemoAccounts(zv::dev::DevServer& server) {
  std::cout << "zv-devserver: demo accounts (phone, password):\n";
  server.withWorld([](zv::dev::World& world) {
    zv::dev::seedDemoWorld(world);  // keys, end-to-end chats, a group and a channel between them
    for (const zv::dev::DemoAccount& demo : zv::dev::demoAccounts())
      std::cout << "  " << std::left << std::setw(14) << demo.name << " " << demo.phone << "   " << demo.password
                << "\n";
  });
  std::cout << std::flush;
}
}  // namespace

int main(int argc, char** argv) {
  int port = 8765;
  bool demo = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--demo") {
      demo = true;
    } else {
      std::cerr << "usage: zv-devserver [--port N] [--demo]\n";
      return 2;
    }
  }
  zv::dev::DevServer server;
  // No SMS leaves this machine: the codes show here.
  server.onSmsCode = [](const std::string& phone, const std::string& code) {
    std::cout << "zv-devserver: SMS to " << phone << ": your Zelvoran code is " << code << std::endl;
  };
  if (demo) addDemoAccounts(server);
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
