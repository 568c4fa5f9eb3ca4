// The skimmer's spots served as a DX cluster serves them, and kept in a file.
//
//   spots=[HOST:]PORT     listen there (127.0.0.1 unless HOST is given;
//                         [::1]:PORT for an IPv6 address; a name is every
//                         address it resolves to, on one port)
//   spots_file=PATH       every spot line appended to PATH
//
// A client connects, is asked for its call sign ("login: ") and, once it has
// sent one on a line of its own, gets every spot from then on as a cluster's
// "DX de ..." line.  Up to kMaxClients at once (more would take the
// descriptors the lines and sound devices need to reopen: a newcomer past
// them is told so and closed); every socket is non-blocking and
// the server is polled on the station's one thread, so nothing here ever
// waits on a client: one that has not logged in within kLoginSeconds, whose
// login line is longer than kLoginBytes, or that has more than kPendingBytes
// of spots not yet taken (a client that does not read), is dropped.  After
// the login nothing a client sends is looked at: it is read, a bounded amount
// a poll, and thrown away, so that a closed connection is seen.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/listeners.h"

namespace host {

class SpotServer {
 public:
  static constexpr size_t kLoginBytes = 64;
  static constexpr size_t kPendingBytes = 8192;
  static constexpr int64_t kLoginSeconds = 60;
  static constexpr size_t kReadBound = 512;   // read from a client at one poll
  static constexpr size_t kMaxClients = 64;

  SpotServer() = default;
  ~SpotServer();
  SpotServer(const SpotServer&) = delete;
  SpotServer& operator=(const SpotServer&) = delete;

  // Listens at a spots= setting; false with why not.  `spotter` is the call
  // the spots are made under ("MYCALL-#").
  bool open(const std::string& setting, const std::string& spotter, std::string& error);
  // What open() does with the addresses a setting's name resolved to:
  // listens on each (a port 0 is the first one's port for all).
  using SocketAddress = host::SocketAddress;
  bool listen_at(const std::vector<SocketAddress>& addresses, const std::string& setting, std::string& error);
  bool listening() const { return !listen_fds_.empty(); }
  uint16_t local_port() const;
  // One listening socket for each address the setting names.
  const std::vector<int>& listen_fds() const { return listen_fds_; }

  // Accepts, reads login lines, writes what is waiting, drops the clients
  // that broke the rules.  `now_ns` is the host clock's time.  Never blocks.
  void poll(int64_t now_ns);
  // A spot line (without a line end) for every logged-in client.
  void publish(const std::string& line);

  int clients() const { return static_cast<int>(clients_.size()); }
  int logged_in() const;
  // Clients dropped so far, and why the last one was.
  int64_t dropped() const { return dropped_; }
  const std::string& last_drop() const { return last_drop_; }

 private:
  struct Client {
    int fd = -1;
    bool logged_in = false;
    std::string call;
    std::string input;    // the login line so far
    std::string output;   // not yet written
    int64_t since_ns = 0;
  };
  void accept_waiting(int64_t now_ns);
  void accept_from(int listener, int64_t now_ns);
  bool read_client(Client& c);       // false: drop it
  bool write_client(Client& c);      // false: drop it
  void drop(size_t i, const char* why);

  std::vector<int> listen_fds_;
  std::string spotter_;
  std::vector<Client> clients_;
  int64_t dropped_ = 0;
  std::string last_drop_;
};

// spots_file=: each spot line appended and flushed.  A failing write is
// reported once (take_problem) and the file is then left alone.
class SpotFile {
 public:
  ~SpotFile();
  bool open(const std::string& path, std::string& error);
  void append(const std::string& line);
  // What went wrong since the last call, "" for nothing.
  std::string take_problem();

 private:
  FILE* f_ = nullptr;
  std::string path_;
  std::string problem_;
};

}  // namespace host
