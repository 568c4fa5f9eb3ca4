// The skimmer in the terminal unit: every signal of the received audio copied
// beside the main receiver, the stations calling CQ spotted to the spot
// server's clients and the spots file.
//
//   skim=N             signals followed at once (default 16, 0 off)
//   spots=[HOST:]PORT  serve the spots there (off unless set; 127.0.0.1
//                      unless HOST is given)
//   spots_file=PATH    append every spot line to PATH
//   spots_call=CALL    the call the spots go out under, as CALL-# (default NOCALL)
//
// It runs on the machine's thread with the main receiver, fed the same
// samples at the line's service; the spot server is served there too.  The
// traffic, the log and every station behaviour stay the main receiver's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/host_settings.h"
#include "host/tu/spot_server.h"
#include "modem/demodulator.h"
#include "modem/modem_settings.h"
#include "modem/skimmer.h"

namespace host {

class SkimmerFeed {
 public:
  // Opens the spot server and the spots file; false with why not.
  bool open(const SkimSettings& settings, std::string& error);

  // The input's rate and the main receiver's tones and options: the skimmer
  // built anew (what it followed is forgotten) for a new rate, bit rate or
  // sense, or after finish(); a new mark, shift or squelch keeps it as it is.
  void start(int rate, const modem::ModemSettings& tones, const modem::DemodulatorOptions& receiver);
  bool running() const { return skimmer_.has_value() && !finished_; }
  void process(const float* in, size_t n);
  // The input has ended or was lost: what the channels hold is decoded; the
  // list stays as it was until the next start() builds the skimmer anew.
  void finish();
  // The rig's dial (Hz, 0 unknown), kept for a skimmer built anew too: the
  // list's and the spots' frequencies are on the air while it is known.
  void set_dial_hz(int64_t hz);
  // The spot server's service; never blocks.
  void poll(int64_t now_ns);
  std::string take_notice();

  const modem::Skimmer* skimmer() const { return skimmer_ ? &*skimmer_ : nullptr; }
  const SpotServer& server() const { return server_; }
  int64_t spots() const { return spots_; }

 private:
  void take_spots();

  SkimSettings settings_;
  std::optional<modem::Skimmer> skimmer_;
  SpotServer server_;
  SpotFile file_;
  int64_t spots_ = 0;
  int64_t dial_hz_ = 0;
  bool reverse_ = false;
  bool finished_ = false;
  int baud_centi_ = 0;
  int64_t dropped_told_ = 0;
  std::string notice_;
};

}  // namespace host
