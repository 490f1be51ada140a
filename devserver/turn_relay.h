#pragma once
// A TURN relay for the fake server's calls: coturn's `turnserver`, started on a free port of 127.0.0.1
// with a secret of its own, relaying on 127.0.0.1 only. The `ice` action hands out its address with
// time-limited credentials, as the service does (coturn's REST API: the user name is the expiry time
// and the user, the credential its HMAC-SHA1 under the shared secret).
#include <string>

#include <nlohmann/json.hpp>
#include <sys/types.h>

namespace zv::dev {

// Where the relay listens and the secret it shares with the server.
struct TurnService {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string secret;
  long long lifetimeSeconds = 3600;  // how long handed-out credentials hold
};

// The `iceServers` entry for one user at a time (seconds since 1970).
nlohmann::ordered_json turnEntry(const TurnService& service, const std::string& userId, long long nowSeconds);

// A running `turnserver`, stopped when this goes. Its files (database, log) live in a folder of its own.
class TurnRelay {
 public:
  TurnRelay() = default;
  ~TurnRelay();
  TurnRelay(const TurnRelay&) = delete;
  TurnRelay& operator=(const TurnRelay&) = delete;

  // Whether this machine has coturn.
  static bool available();
  // Starts the relay on a free UDP port, or on `port` when one is given, and waits (at most ten seconds)
  // until it answers there; false when it could not start.
  bool start(int port = 0);
  // Whether the relay answers a STUN request now, over UDP as calls reach it.
  bool answers() const;
  void stop();
  bool running() const { return pid_ > 0; }
  const TurnService& service() const { return service_; }

 private:
  void halt();

  TurnService service_;
  pid_t pid_ = -1;
  std::string folder_;
};

}  // namespace zv::dev
