// zv-devserver: the fake server on 127.0.0.1 for running the app by hand.
#include <csignal>
#include <malloc.h>
#include <cstdlib>
#include <unistd.h>
#include <iomanip>
#include <iostream>
#include <string>

#include "dev_server.h"
#include "ledger.h"
#include "call_actions.h"
#include "run_demo.h"
#include "sealed_seed.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

void addDemoAccounts(zv::dev::DevServer& server, int port, int sealedChats, int plainChats) {
  std::cout << "zv-devserver: demo accounts (phone, password):\n";
  server.withWorld([&server, port, sealedChats, plainChats](zv::dev::World& world) {
    const auto people = zv::dev::seedRunDemo(server, world, "http://127.0.0.1:" + std::to_string(port));
    const auto& accounts = zv::dev::demoAccounts();
    std::cout << "zv-devserver: " << accounts[0].name << " has a saved call tune and two more signed-in devices\n";
    std::cout << "zv-devserver: " << accounts[0].name
              << " can pay the family's Michango and money requests from Zawadi and a stranger\n";
    std::cout << "zv-devserver: " << accounts[4].name
              << " is staff: the main window's Admin entry shows reports and payouts\n";
    std::cout << "zv-devserver: " << accounts[0].name << "'s community link, for " << accounts[1].name
              << " to paste under Communities: http://127.0.0.1:" << port << "/chat/dashboard?jumuiya=SINZA2026\n";
    std::cout << "zv-devserver: " << accounts[1].name
              << " can predict football matches (main menu, Mpira) and sees last week's table\n";
    for (const zv::dev::DemoAccount& demo : zv::dev::demoAccounts())
      std::cout << "  " << std::left << std::setw(14) << demo.name << " " << demo.phone << "   " << demo.password
                << "\n";
    // Large signed-in starts, to measure: sealed chats for the first account, plain ones for the second.
    if (sealedChats > 0) {
      zv::dev::seedSealedChats(world, people[0], sealedChats);
      std::cout << "zv-devserver: " << accounts[0].name << " has " << sealedChats
                << " more end-to-end chats with demo peers\n";
    }
    if (plainChats > 0) {
      zv::dev::seedPlainChats(world, people[1].userId, plainChats);
      std::cout << "zv-devserver: " << accounts[1].name << " has " << plainChats
                << " more plain chats with demo peers\n";
    }
  });
  std::cout << std::flush;
}
}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // A large reply is built and freed on every bootstrap: the memory is kept for the next one rather
  // than handed back to the system and faulted in again.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_ARENA_MAX, 1);  // one arena for all request threads, so each reuses what the last freed
#endif
  int port = 8765;
  bool demo = false;
  bool turn = true;
  int chats = 0, plainChats = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--demo") {
      demo = true;
    } else if (arg == "--no-turn") {
      turn = false;
    } else if ((arg == "--chats" || arg == "--plain-chats") && i + 1 < argc) {
      (arg == "--chats" ? chats : plainChats) = std::atoi(argv[++i]);
    } else {
      chats = -1;
    }
    if (chats < 0 || chats > 100000 || plainChats < 0 || plainChats > 100000) {
      std::cerr << "usage: zv-devserver [--port N] [--no-turn] [--demo [--chats N] [--plain-chats N]]\n"
                   "  --no-turn        no TURN relay for the demo's calls, even where coturn is installed\n"
                   "  --chats N        the first demo account gets N more end-to-end chats (up to 100000)\n"
                   "  --plain-chats N  the second gets N more plain chats, to compare with\n";
      return 2;
    }
  }
  zv::dev::DevServer server;
  // Payment prompts settle as a provider's answer would arrive, whether the app asks or not.
  server.withWorld([](zv::dev::World& world) { zv::dev::ledgerOf(world).clock = zv::dev::wallMicros; });
  // No SMS leaves this machine: the codes show here.
  server.onSmsCode = [](const std::string& phone, const std::string& code) {
    std::cout << "zv-devserver: SMS to " << phone << ": your Zelvoran code is " << code << std::endl;
  };
  if (demo) addDemoAccounts(server, port, chats, plainChats);
  // The demo's calls get a TURN relay on this machine where coturn is installed, as the service's do.
  zv::dev::TurnRelay relay;
  if (demo && turn && zv::dev::TurnRelay::available()) {
    if (relay.start()) {
      server.withWorld([&relay](zv::dev::World& world) { zv::dev::callsOf(world).turn = relay.service(); });
      std::cout << "zv-devserver: calls may relay through coturn on 127.0.0.1:" << relay.service().port << "\n";
    } else {
      std::cout << "zv-devserver: coturn did not start; calls go without a relay\n";
    }
  }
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
