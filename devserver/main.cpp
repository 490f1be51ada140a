// zv-devserver: the fake server on 127.0.0.1 for running the app by hand.
#include <csignal>
#include <cstdlib>
#include <unistd.h>
#include <iomanip>
#include <iostream>
#include <string>

#include "auth_actions.h"
#include "chat_world.h"
#include "dev_server.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

// Confirmed accounts without keys: the app makes them on the first sign-in.
struct DemoAccount {
  const char* name;
  const char* phone;  // as typed in the app
  const char* password;
};
constexpr DemoAccount kDemoAccounts[] = {
    {"Neema Joseph", "0712 000 001", "neema-demo-1"},
    {"Baraka Mushi", "0712 000 002", "baraka-demo-2"},
    {"Zawadi Said", "0712 000 003", "zawadi-demo-3"},
};

void addDemoAccounts(zv::dev::DevServer& server) {
  std::cout << "zv-devserver: demo accounts (phone, password):\n";
  server.withWorld([](zv::dev::World& world) {
    for (const DemoAccount& demo : kDemoAccounts) {
      world.addUser(zv::dev::normalPhone(demo.phone), demo.name, demo.password);
      std::cout << "  " << std::left << std::setw(14) << demo.name << " " << demo.phone << "   " << demo.password
                << "\n";
    }
    zv::dev::seedDemoChats(world);  // a few chats and a group between them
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
