// The terminal's output way: a terminal that reads nothing (a pty whose
// other end is never read) never blocks the writer that asks for room
// first, and once it reads again every byte arrives, in order.
#include "host/terminal/terminal_output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

TEST(TerminalOutput, AStalledTerminalFillsThePipeNotTheWriterAndCatchesUpWhole) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);   // bytes as they are, as the program's terminal is
  tcsetattr(slave, TCSANOW, &raw);
  host::TerminalOutput output;
  const int pipe_fd = output.start(slave);
  ASSERT_GE(pipe_fd, 0);
  EXPECT_GE(output.capacity(), 65536u);
  // Frames while there is room; nobody reads the pty's other end.
  std::string sent;
  const std::string frame(4000, 'x');
  int frames = 0, refused = 0;
  for (int i = 0; i < 2000 && refused < 50; ++i) {
    if (!output.has_room()) {
      ++refused;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    std::string numbered = std::to_string(frames++) + ":" + frame + "\n";
    ASSERT_EQ(write(pipe_fd, numbered.data(), numbered.size()), static_cast<ssize_t>(numbered.size()));
    sent += numbered;
  }
  EXPECT_EQ(refused, 50) << "room without end: the terminal took everything";
  EXPECT_GT(output.backlog(), 0u);
  EXPECT_LE(output.backlog(), output.capacity() / 4 + frame.size() + 16);
  // The terminal reads again: all of it arrives.
  ::close(pipe_fd);
  std::string received;
  std::thread finisher([&] { output.finish(10'000); });
  while (received.size() < sent.size()) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) break;
    char buffer[65536];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    received.append(buffer, static_cast<size_t>(n));
  }
  finisher.join();
  EXPECT_EQ(output.backlog(), 0u);
  EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes came through";
  ::close(master);
  ::close(slave);
}

}  // namespace
