// Call signs read out of a signal's text, and the spots made of them.
//
// CallFinder reads one signal's characters a word at a time and notes the
// call sign the station gives ("CQ ... DE call", "call TEST", "CQ TEST call",
// "DE call").  A station calling CQ (or TEST, as in a contest) is worth a
// spot once its call is well copied: given twice the same in its CQs, or
// once in a whole CQ of the pattern "CQ ... DE call K" (K, KN, PSE K, AR or
// SK closing it right after the call: any other word there may be the
// call's second copy garbled).
//
// SpotRules keeps the same call on the same frequency from being spotted
// again within ten minutes, counted on the audio's own clock so that a
// recording spots the same however fast it is read.
//
// spot_line() writes the spot as a DX cluster's line:
//   DX de MYCALL-#:  14083.5  QA2BBB       RTTY 12 dB 45 BPS CQ           1234Z
// No allocation after construction.
#pragma once

#include <cstddef>
#include <cstdint>

namespace modem {

constexpr int kCallSize = 16;  // a call sign's characters and its terminating zero

// A word shaped like a call sign: letters and digits with an optional
// prefix or suffix after a '/', its own part of 3 to 7 characters ending
// in a letter, with a digit before the last letters and a letter before
// that digit or in the prefix ("599", "5NN", "TEST", "1ST" are none).
bool is_call_sign(const char* word, size_t n);

class CallFinder {
 public:
  // Feeds one character (as the receiver printed it; 0x0D for a line end).
  // True when it closed a word that made `ready()` a call worth a spot.
  bool put(char c);
  // The call sign the station last gave, "" for none yet.
  const char* call() const { return call_; }
  // The call of the newest CQ found well copied (valid after put() said so).
  const char* ready() const { return ready_; }

 private:
  void word_done();
  bool word_is(const char* s) const;

  static constexpr int kWordSize = 16;
  char word_[kWordSize] = {};
  int word_len_ = 0;
  bool word_too_long_ = false;

  // The CQ being read: words left until it is forgotten, its call and how
  // often the call came in it.
  int cq_words_left_ = 0;
  bool after_de_ = false;       // the word before was DE
  bool after_test_ = false;     // the word before was TEST
  char prev_call_[kCallSize] = {};  // the word before, when it was a call sign
  int prev_call_repeats_ = 0;       // and how many times running it came
  char cq_call_[kCallSize] = {};
  int cq_call_count_ = 0;
  bool cq_call_after_de_ = false;  // it came as "CQ ... DE call"
  bool spotted_this_cq_ = false;
  bool fresh_ = false;

  char call_[kCallSize] = {};
  char ready_[kCallSize] = {};
};

struct Spot {
  char call[kCallSize] = {};
  double frequency_khz = 0.0;  // the rig's frequency plus the offset, else the audio tone's
  int snr_db = 0;
  int baud = 45;               // whole baud, as spots give it
  int64_t sample = 0;          // when, on the audio's clock (input samples)
  int channel = 0;             // the signal's number
};

class SpotRules {
 public:
  explicit SpotRules(int sample_rate) : rate_(sample_rate) {}
  // True when the spot may go out (and it is remembered); false when the
  // same call was spotted within kRepeatSeconds within kSameHz of it.
  bool admit(const Spot& s);

  static constexpr int kRepeatSeconds = 600;
  static constexpr double kSameHz = 150.0;

 private:
  struct Sent {
    char call[kCallSize] = {};
    double frequency_khz = 0.0;
    int64_t sample = -1;
  };
  static constexpr int kRemembered = 256;
  Sent sent_[kRemembered];
  int rate_;
};

// The spot as a DX cluster line, without a line end; hhmm is the UTC time.
// Returns the length written (the line is cut to fit `size`).
int spot_line(const Spot& s, const char* spotter, int hhmm, char* out, size_t size);

}  // namespace modem
