// The audio ends on sound devices: streams watched from the machine's thread
// and opened again when they are lost.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "host/spsc_ring.h"
#include "host/tu/audio_io.h"

namespace host {

namespace {

// How often an idle station looks at its output stream.
constexpr int64_t kWatchIntervalNs = 500'000'000;

// Streams whose closing can block (their sound server stopped), closed one
// after the other on a thread of their own.  No stream is opened while one
// closes: the sound library is not made for calls from two threads at once.
class BackgroundCloser {
 public:
  static BackgroundCloser& instance() {
    static BackgroundCloser closer;
    return closer;
  }
  void close(std::unique_ptr<SoundStream> stream) {
    std::lock_guard lock(state_->mutex);
    state_->pending.push_back(std::move(stream));
    if (state_->busy) return;
    state_->busy = true;
    // Detached, holding the state: a close that never ends cannot hold up
    // the program's end (see wait_idle).
    std::thread([state = state_] {
      std::unique_lock lock(state->mutex);
      while (!state->pending.empty()) {
        std::unique_ptr<SoundStream> stream = std::move(state->pending.front());
        state->pending.pop_front();
        lock.unlock();
        stream.reset();
        lock.lock();
      }
      state->busy = false;
      state->idle.notify_all();
    }).detach();
  }
  bool busy() {
    std::lock_guard lock(state_->mutex);
    return state_->busy;
  }
  void wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    state_->idle.wait_for(lock, limit, [this] { return !state_->busy; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::unique_ptr<SoundStream>> pending;
    bool busy = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// How long the end of the program waits for a stream to close.
constexpr std::chrono::milliseconds kCloseAtEnd{1000};

// One device's stream as the machine's thread sees it.  The client counts
// its calls; check() compares the count with the last one.
class StreamWatch {
 public:
  StreamWatch(SoundStreamOpener opener, const char* what)
      : opener_(std::move(opener)), what_(what) {}
  ~StreamWatch() {
    if (stream_ && stream_->detach_client()) BackgroundCloser::instance().close(std::move(stream_));
    stream_.reset();
    BackgroundCloser::instance().wait_idle(kCloseAtEnd);
  }
  StreamWatch(const StreamWatch&) = delete;
  StreamWatch& operator=(const StreamWatch&) = delete;

  bool open(SoundClient& client, std::string& error) {
    client_ = &client;
    stream_ = opener_(client, error);
    if (stream_) name_ = stream_->device_name();
    return stream_ != nullptr;
  }
  bool start(std::string& error) { return stream_->start(error); }

  // At yield points, with the client's count of calls.
  void check(int64_t now_ns, uint64_t calls) {
    checked_at_ns_ = now_ns;
    if (!stream_) {
      if (now_ns >= retry_at_ns_ && !BackgroundCloser::instance().busy()) reopen(now_ns);
      return;
    }
    if (calls_seen_at_ns_ < 0) started_at_ns_ = now_ns;
    if (calls != last_calls_ || calls_seen_at_ns_ < 0) {
      last_calls_ = calls;
      calls_seen_at_ns_ = now_ns;
    }
    // A stream just started may fill a large buffer at once and call back
    // only when it has played out (ALSA's PulseAudio plugin does): its
    // silence counts only after its first few seconds.
    const bool starting = now_ns - started_at_ns_ < kStreamStartNs;
    if (!stream_->running()) {
      lose(now_ns, "the device stopped");
    } else if (!starting && now_ns - calls_seen_at_ns_ > kStreamStallNs + stream_->latency_ns()) {
      lose(now_ns, "it stopped taking samples");
    }
  }

  bool lost() const { return stream_ == nullptr; }
  int64_t latency_ns() const { return stream_ ? stream_->latency_ns() : 0; }
  int64_t next_check_ns() const {
    return stream_ ? checked_at_ns_ + kWatchIntervalNs : retry_at_ns_;
  }
  std::string take_notice() {
    std::string text;
    text.swap(notice_);
    return text;
  }

 private:
  void lose(int64_t now_ns, const char* why) {
    notice_ = std::string(what_) + " lost: " + name_ + ": " + why;
    // No more calls to the client from here on; a close that may wait for
    // a stopped sound server is not the machine's to wait for.
    if (stream_->detach_client()) BackgroundCloser::instance().close(std::move(stream_));
    stream_.reset();
    retry_at_ns_ = now_ns + kStreamRetryNs;
  }

  void reopen(int64_t now_ns) {
    retry_at_ns_ = now_ns + kStreamRetryNs;
    std::string error;
    auto stream = opener_(*client_, error);
    if (!stream || !stream->start(error)) return;
    stream_ = std::move(stream);
    name_ = stream_->device_name();
    calls_seen_at_ns_ = -1;
    notice_ = std::string(what_) + " back: " + name_;
  }

  SoundStreamOpener opener_;
  const char* what_;
  SoundClient* client_ = nullptr;
  std::unique_ptr<SoundStream> stream_;
  std::string name_;
  uint64_t last_calls_ = 0;
  int64_t calls_seen_at_ns_ = -1;
  int64_t started_at_ns_ = 0;   // the first check of this stream
  int64_t checked_at_ns_ = 0;
  int64_t retry_at_ns_ = 0;
  std::string notice_;
};

class DeviceSource : public AudioSource, private SoundClient {
 public:
  DeviceSource(SoundStreamOpener opener, int rate) : rate_(rate), watch_(std::move(opener), "sound input") {}

  bool open(std::string& error) { return watch_.open(*this, error) && watch_.start(error); }

  int sample_rate() const override { return rate_; }
  bool has_input() const override { return !watch_.lost(); }

  size_t read(float* out, size_t max, int64_t now_ns) override {
    watch_.check(now_ns, calls_.load(std::memory_order_relaxed));
    return ring_.pop(out, max);
  }

  std::string take_notice() override {
    if (std::string text = watch_.take_notice(); !text.empty()) return text;
    const uint64_t lost = lost_.load(std::memory_order_relaxed);
    if (lost == reported_lost_) return {};
    reported_lost_ = lost;
    return "sound input overrun: samples lost";
  }

 private:
  void record(const float* in, size_t frames) override {
    calls_.fetch_add(1, std::memory_order_relaxed);
    const size_t pushed = ring_.push(in, frames);
    if (pushed < frames) lost_.fetch_add(frames - pushed, std::memory_order_relaxed);
  }

  int rate_;
  // About five seconds at 48 kHz: the station may be busy for a moment
  // (a Morse prompt) without a yield point.
  SpscRing<float, 1u << 18> ring_;
  std::atomic<uint64_t> calls_{0};
  std::atomic<uint64_t> lost_{0};
  uint64_t reported_lost_ = 0;
  StreamWatch watch_;  // last: the stream stops before the ring goes
};

class DeviceSink : public AudioSink, private SoundClient {
 public:
  DeviceSink(SoundStreamOpener opener, int rate) : rate_(rate), watch_(std::move(opener), "sound output") {}

  bool open(std::string& error) { return watch_.open(*this, error); }

  int sample_rate() const override { return rate_; }
  int64_t latency_ns() const override { return watch_.latency_ns(); }
  bool has_output() const override { return !watch_.lost(); }

  bool start(TransmitAudio& tx, std::string& error) override {
    tx_ = &tx;
    return watch_.start(error);
  }

  void pump(int64_t now_ns) override {
    if (tx_) watch_.check(now_ns, calls_.load(std::memory_order_relaxed));
  }
  int64_t wake_by_ns(int64_t) const override {
    return tx_ ? watch_.next_check_ns() : pc98::kNever;
  }
  std::string take_notice() override { return watch_.take_notice(); }

 private:
  void play(float* out, size_t frames, int64_t first_plays_at_ns) override {
    calls_.fetch_add(1, std::memory_order_relaxed);
    tx_->render(out, frames, first_plays_at_ns);
  }

  int rate_;
  TransmitAudio* tx_ = nullptr;
  std::atomic<uint64_t> calls_{0};
  StreamWatch watch_;  // last: the stream stops before anything it calls goes
};

}  // namespace

std::unique_ptr<AudioSource> open_device_source(SoundStreamOpener opener, int rate,
                                                std::string& error) {
  auto source = std::make_unique<DeviceSource>(std::move(opener), rate);
  if (!source->open(error)) return nullptr;
  return source;
}

std::unique_ptr<AudioSink> open_device_sink(SoundStreamOpener opener, int rate,
                                            std::string& error) {
  auto sink = std::make_unique<DeviceSink>(std::move(opener), rate);
  if (!sink->open(error)) return nullptr;
  return sink;
}

}  // namespace host
