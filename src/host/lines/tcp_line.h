// The network line: two stations joined over TCP as if by a radio channel
// between two terminal units.
//
//   tcp:HOST:PORT              connect to a station that listens
//   listen:[ADDRESS:]PORT      wait for one (ADDRESS 127.0.0.1 unless given)
//
// A code crosses only while the sending station's transmitter is keyed (RTS
// and TxEN on when the character starts), and the receiving station takes it
// only while its receiver is enabled; codes arriving meanwhile are read and
// dropped, as on the air.  One byte a code on the wire, the Baudot code in the
// low five bits.  Pacing is the 8251A model's on both ends: the sender's chip
// starts one character per character time, the receiver's takes them at the
// sender's pace.  A peer that floods the connection is read a bounded amount
// at a time (ReadBound), and while the receiver is on no more than the
// buffer has room for: the rest waits in the kernel, which holds the peer
// back.
//
// Without a peer the line is silent (CS on, DSR off).  The connecting side
// tries again every couple of seconds, the listening side waits again; a
// second station that connects while one is connected is refused.  Every
// socket is non-blocking: nothing here ever holds up the station.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host_settings.h"
#include "host/lines/received_codes.h"
#include "host/listeners.h"
#include "host/wait_source.h"
#include "pc98/host_interfaces.h"

namespace host {

class TcpLine final : public pc98::Line, public WaitSource {
 public:
  struct Options {
    // Pause between connection attempts of the connecting side.
    std::chrono::milliseconds retry_interval{2000};
  };

  // A resolved peer or listening address.
  using Address = SocketAddress;

  // A `tcp:...` or `listen:...` setting as the host settings parsed it;
  // nullptr and a reason in `error` when the host does not resolve or the
  // address is taken.
  static std::unique_ptr<TcpLine> open(const TcpSetting& setting, const Options& options,
                                       std::string& error);
  // The listening side on the addresses a name resolved to: one socket
  // each, on one port (a port 0 is the first one's for all).
  static std::unique_ptr<TcpLine> listen_on(const std::vector<Address>& addresses, const Options& options,
                                            std::string& error);

  ~TcpLine() override;
  TcpLine(const TcpLine&) = delete;
  TcpLine& operator=(const TcpLine&) = delete;

  // pc98::Line
  void send(uint8_t code) override;
  void set_controls(bool tx_enable, bool rts, bool dtr, bool rx_enable) override;
  bool cs() override { return true; }
  bool dsr() override { return connected(); }
  bool receive(pc98::ReceivedCode& out) override;
  void poll() override;
  int64_t next_due_ns() override;
  std::string take_notice() override;

  // WaitSource: the connection (or the listening socket) for the clock's
  // wait, and the time of the next connection attempt.
  int wait_fd() override;
  int64_t opens() override { return opens_; }
  int64_t wake_by_ns() override;
  void due() override { poll(); }
  void ready(short revents) override;

  bool connected() const { return peer_fd_ >= 0 && !connecting_; }
  bool listening() const { return listen_fd_ >= 0; }
  // The listening side's port (useful when it was opened on port 0).
  uint16_t local_port() const;
  // Codes that arrived while the receiver was off (or with no room), dropped.
  uint64_t codes_dropped() const { return codes_dropped_ + received_.dropped(); }
  // Where a gap left by codes dropped for want of room is told (the log).
  void set_dropped_codes_log(DroppedCodesLog* log) { received_.set_gap_log(log); }

 private:
  TcpLine(std::vector<Address> peers, const Options& options);  // connecting side
  TcpLine(std::vector<int> listeners, int listen_fd, const Options& options);   // listening side

  void start_connect();
  void finish_connect();
  void connect_failed();
  void accept_waiting();
  void accept_from(int listener);
  void adopt_peer(int fd);
  void drop_peer();
  void read_available();
  void discard_pending();
  void set_notice(const char* text) { notice_ = text; }
  int64_t retry_interval_ns() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(options_.retry_interval).count();
  }

  Options options_;
  std::vector<Address> peers_;     // connecting side: where to try, in turn
  size_t next_peer_ = 0;
  std::vector<int> listeners_;     // listening side: a socket an address
  int listen_fd_ = -1;             // the one listener, or an epoll set of them
  int peer_fd_ = -1;
  bool connecting_ = false;        // peer_fd_ is a connect in progress
  int64_t opens_ = 0;             // sockets taken as peer_fd_ so far
  // Connecting side: when the next attempt starts, or a pending one is given
  // up (monotonic nanoseconds).
  int64_t retry_at_ns_ = 0;
  // A listening line out of descriptors tries accept again only after this.
  int64_t accept_rest_until_ns_ = 0;
  static constexpr int64_t kAcceptRestNs = 1'000'000'000;
  bool silence_announced_ = false;  // "no peer" or "peer gone" already said

  bool keyed_ = false;       // RTS and TxEN
  bool receiving_ = false;   // RxEN

  // Codes that have arrived while the receiver is on, until the 8251A takes
  // them.
  ReceivedCodes received_;
  ReadBound read_bound_;
  uint64_t codes_dropped_ = 0;   // arrived while the receiver was off

  std::string notice_;
};

// The program's factory: a network line from a `tcp:` or `listen:` setting,
// with the usual retry interval.  The result is both the machine's Line and a
// source for the real clock's wait.
std::unique_ptr<TcpLine> make_tcp_line(const TcpSetting& setting, std::string& error);

}  // namespace host
