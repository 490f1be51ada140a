#include "turn_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace zv::dev {

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

std::string base64(const unsigned char* bytes, int size) {
  std::string out(4 * ((size + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, size);
  out.resize(written > 0 ? written : 0);
  return out;
}

std::string randomSecret() {
  std::random_device device;
  std::ostringstream out;
  for (int i = 0; i < 6; ++i) out << std::hex << device();
  return out.str();
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A port of 127.0.0.1 that nothing uses for UDP now.
int freeUdpPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// Whether a STUN server answers a Binding request on this UDP port of 127.0.0.1 within 100 ms. Asked
// over UDP, as calls reach the relay: a TCP listener of another program on the same port number says
// nothing of the relay.
bool answersStun(int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const timeval wait{0, 100'000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  // Type Binding request, no attributes, the magic cookie, then a transaction id of 12 bytes.
  unsigned char request[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
  std::random_device device;
  for (int i = 8; i < 20; ++i) request[i] = static_cast<unsigned char>(device());
  const sockaddr_in address = loopback(port);
  bool ok = false;
  if (sendto(fd, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
      static_cast<ssize_t>(sizeof request)) {
    unsigned char answer[512];
    const ssize_t got = recv(fd, answer, sizeof answer, 0);
    // A Binding success response to this very request.
    ok = got >= 20 && answer[0] == 0x01 && answer[1] == 0x01 && std::equal(request + 4, request + 20, answer + 4);
  }
  close(fd);
  return ok;
}

}  // namespace

Json turnEntry(const TurnService& service, const std::string& userId, long long nowSeconds) {
  const std::string username = std::to_string(nowSeconds + service.lifetimeSeconds) + ":" + userId;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha1(), service.secret.data(), static_cast<int>(service.secret.size()),
       reinterpret_cast<const unsigned char*>(username.data()), username.size(), digest, &size);
  return Json{{"urls", Json::array({"turn:" + service.host + ":" + std::to_string(service.port) + "?transport=udp"})},
              {"username", username},
              {"credential", base64(digest, static_cast<int>(size))}};
}

TurnRelay::~TurnRelay() { stop(); }

bool TurnRelay::available() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/turnserver").c_str(), X_OK) == 0) return true;
  return false;
}

bool TurnRelay::answers() const { return running() && answersStun(service_.port); }

bool TurnRelay::start(int port) {
  if (running()) return true;
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  std::string folder = (base / "zv-turn-XXXXXX").string();
  if (!mkdtemp(folder.data())) return false;
  folder_ = folder;
  service_.secret = randomSecret();
  // The secret goes to the relay in a file only this user reads, never on its command line, where
  // every user of the machine could see it.
  const std::string config = folder_ + "/turnserver.conf";
  {
    const int fd = open(config.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
      stop();
      return false;
    }
    const std::string line = "static-auth-secret=" + service_.secret + "\n";
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    if (!written) {
      stop();
      return false;
    }
  }
  // A free port that turns out to be taken meanwhile leaves the relay silent: another one is tried.
  for (int attempt = 0; attempt < (port > 0 ? 1 : 3) && !running(); ++attempt) {
    service_.port = port > 0 ? port : freeUdpPort();
    if (service_.port <= 0) break;
    const std::vector<std::string> args = {
        "turnserver", "-c", config, "--listening-ip=127.0.0.1", "--relay-ip=127.0.0.1",
        "--listening-port=" + std::to_string(service_.port), "--no-tcp", "--use-auth-secret", "--realm=zelvoran", "--fingerprint", "--no-tls", "--no-dtls",
        "--no-cli", "--allow-loopback-peers", "--no-multicast-peers", "--no-rfc5780",
        "--no-stun-backward-compatibility", "--no-software-attribute", "--relay-threads=1", "--no-stdout-log",
        "--simple-log", "--log-file=" + folder_ + "/turn.log", "--userdb=" + folder_ + "/turndb",
        "--pidfile=" + folder_ + "/turn.pid"};
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) break;
    if (pid == 0) {
      // The relay goes with the process that started it, however that one ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
      }
      execvp("turnserver", argv.data());
      _exit(127);
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!answersStun(service_.port)) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        halt();
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
  }
  // The relay has read it by the time it answers.
  std::filesystem::remove(config, error);
  if (!running()) stop();
  return running();
}

void TurnRelay::stop() {
  halt();
  if (!folder_.empty()) {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
    folder_.clear();
  }
}

void TurnRelay::halt() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
  }
}

}  // namespace zv::dev
