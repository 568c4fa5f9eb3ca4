/*
 * Builds a skimmer on demand, feeds it the received audio and turns each spot it yields into one
 * text line for both the spot server and the spots file. open() stores the settings that start()
 * and take_spots() read, so it comes first; process() and finish() do nothing until start() has
 * built a skimmer. Client drops and file problems met later surface through poll(), which leaves
 * them for take_notice().
 */
#include "host/tu/skimmer_feed.h"

#include <ctime>

#include "modem/spots.h"

namespace host {

bool SkimmerFeed::open(const SkimSettings& settings, std::string& error) {
  settings_ = settings;
  if (!settings.spots.empty() && !server_.open(settings.spots, settings.spotter + "-#", error)) return false;
  if (!settings.spots_file.empty() && !file_.open(settings.spots_file, error)) return false;
  return true;
}

void SkimmerFeed::start(int rate, const modem::ModemSettings& tones, const modem::DemodulatorOptions& receiver) {
  if (settings_.channels <= 0) return;
  // Tuning the main receiver elsewhere keeps every signal followed.
  if (skimmer_ && !finished_ && skimmer_->sample_rate() == rate && reverse_ == tones.reverse &&
      baud_centi_ == tones.baud_centi)
    return;
  finished_ = false;
  reverse_ = tones.reverse;
  baud_centi_ = tones.baud_centi;
  modem::SkimmerOptions o;
  o.channels = settings_.channels;
  o.baud_centi = tones.baud_centi;
  o.reverse = tones.reverse;
  o.receiver = receiver;
  o.main_mark_hz = tones.mark_tone_hz();
  // set_dial_hz() reaches only a skimmer already built, so the dial kept from before is handed
  // over here.
  o.dial_hz = static_cast<double>(dial_hz_);
  skimmer_.emplace(rate, o);
}

void SkimmerFeed::set_dial_hz(int64_t hz) {
  dial_hz_ = hz > 0 ? hz : 0;
  if (skimmer_) skimmer_->set_dial_hz(static_cast<double>(dial_hz_));
}

void SkimmerFeed::process(const float* in, size_t n) {
  if (!skimmer_ || finished_) return;
  skimmer_->process(in, n);
  take_spots();
}

void SkimmerFeed::finish() {
  if (!skimmer_ || finished_) return;
  skimmer_->finish();
  take_spots();
  finished_ = true;
}

void SkimmerFeed::take_spots() {
  // The signals' text is read from the list itself; the queue is emptied here.
  for (modem::SkimText t; skimmer_->take_text(t);) {
  }
  for (modem::Spot s; skimmer_->take_spot(s);) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char line[128];
    // The time goes out as the number hhmm in UTC: 14:05 gives 1405, 00:07 gives 7.
    modem::spot_line(s, (settings_.spotter + "-#").c_str(), utc.tm_hour * 100 + utc.tm_min, line, sizeof line);
    server_.publish(line);
    file_.append(line);
    ++spots_;
  }
}

void SkimmerFeed::poll(int64_t now_ns) {
  server_.poll(now_ns);
  // Several drops between two polls make one notice, which names the last of them.
  if (server_.dropped() != dropped_told_) {
    dropped_told_ = server_.dropped();
    notice_ = "spot client dropped: " + server_.last_drop();
  }
  if (std::string p = file_.take_problem(); !p.empty()) notice_ = p;
}

std::string SkimmerFeed::take_notice() {
  std::string n;
  n.swap(notice_);
  return n;
}

}  // namespace host
