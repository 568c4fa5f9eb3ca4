// The receiver's two buffers: the last N values of a stream, and a queue
// that keeps everything pushed.
#include <gtest/gtest.h>

#include <string>

#include "modem/fifo.h"
#include "modem/history.h"

namespace {

using modem::Fifo;
using modem::History;

TEST(History, IsADelayLineIndexedBackFromTheNewest) {
  History<int> h(3, -1);
  // The fill comes out first, then each value three pushes after it went in.
  std::string out;
  for (int v = 0; v < 8; ++v) out += std::to_string(h.push(v)) + " ";
  EXPECT_EQ(out, "-1 -1 -1 0 1 2 3 4 ");
  // Past the wrap, [0] is the newest and [length - 1] the oldest kept.
  EXPECT_EQ(h[0], 7);
  EXPECT_EQ(h[1], 6);
  EXPECT_EQ(h[2], 5);
  h[1] = 60;
  EXPECT_EQ(h.at(6), 60);
}

TEST(History, KnowsWhichOfTheStreamsValuesItStillHolds) {
  History<int> h(4);
  EXPECT_FALSE(h.holds(0));
  for (int v = 0; v < 10; ++v) h.push(v * 10);
  EXPECT_EQ(h.pushed(), 10);
  for (int64_t i : {-1, 0, 5, 10, 11}) EXPECT_FALSE(h.holds(i)) << i;
  for (int64_t i = 6; i <= 9; ++i) {
    ASSERT_TRUE(h.holds(i)) << i;
    EXPECT_EQ(h.at(i), i * 10);
  }
  h.reset(7);
  EXPECT_FALSE(h.holds(9));
  EXPECT_EQ(h.push(1), 7);
  EXPECT_EQ(h.at(0), 1);
}

TEST(Fifo, KeepsOrderAndEverythingThroughWrapsAndGrowth) {
  // Interleaved pushes and pops wrap the ring many times; a burst far past
  // its room makes it grow with the oldest values not at the start.
  Fifo<int> f(4);
  ASSERT_EQ(f.room(), 4u);
  int pushed = 0, popped = 0;
  for (int round = 0; round < 50; ++round) {
    const int burst = round == 30 ? 300 : round % 4 + 1;
    for (int i = 0; i < burst; ++i) f.push(pushed++);
    const int take = round % 3 + 1;
    for (int i = 0; i < take && !f.empty(); ++i) {
      int v = -1;
      ASSERT_TRUE(f.pop(v));
      ASSERT_EQ(v, popped++);
    }
  }
  EXPECT_GE(f.room(), 256u);
  ASSERT_EQ(f.size(), static_cast<size_t>(pushed - popped));
  EXPECT_EQ(f.front(), popped);
  EXPECT_EQ(f[f.size() - 1], pushed - 1);
  int v;
  while (f.pop(v)) ASSERT_EQ(v, popped++);
  EXPECT_EQ(popped, pushed);
  EXPECT_FALSE(f.pop(v));
}

TEST(Fifo, DropsTheNewestOnlyWhenAsked) {
  Fifo<int> f(2);
  for (int v = 0; v < 5; ++v) f.push(v);
  f.drop_newest(2);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[2], 2);
  f.drop_newest(10);
  EXPECT_TRUE(f.empty());
  f.push(9);
  f.clear();
  EXPECT_TRUE(f.empty());
}

}  // namespace
