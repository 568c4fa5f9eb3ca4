#include "host/tu/skimmer_feed.h"

#include <ctime>

#include "modem/spots.h"

namespace host {

bool make_skim_settings(const std::optional<std::string>& skim, const std::optional<std::string>& spots,
                        const std::optional<std::string>& spots_file, const std::optional<std::string>& spots_call,
                        SkimSettings& out, std::string& error) {
  SkimSettings s;
  if (skim) {
    const std::string& v = *skim;
    int n = 0;
    bool ok = !v.empty() && v.size() <= 2;
    for (char c : v) ok = ok && c >= '0' && c <= '9';
    if (ok) n = std::stoi(v);
    if (!ok || n > kMostSkimChannels) {
      error = "skim=" + v + ": how many signals the skimmer follows, from 0 (off) to " +
              std::to_string(kMostSkimChannels) + ", as in skim=16";
      return false;
    }
    s.channels = n;
  }
  if (spots) {
    std::string h, p;
    if (!parse_spots_address(*spots, h, p, error)) return false;
    s.spots = *spots;
  }
  if (spots_file) {
    if (spots_file->empty()) {
      error = "spots_file= needs a file name";
      return false;
    }
    s.spots_file = *spots_file;
  }
  if (spots_call) {
    std::string call;
    for (char c : *spots_call) call += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (!modem::is_call_sign(call.c_str(), call.size())) {
      error = "spots_call=" + *spots_call + ": a call sign, as in spots_call=QA2BBB";
      return false;
    }
    s.spotter = call;
  }
  out = s;
  return true;
}

bool SkimmerFeed::open(const SkimSettings& settings, std::string& error) {
  settings_ = settings;
  if (!settings.spots.empty() && !server_.open(settings.spots, settings.spotter + "-#", error)) return false;
  if (!settings.spots_file.empty() && !file_.open(settings.spots_file, error)) return false;
  return true;
}

void SkimmerFeed::start(int rate, const modem::ModemSettings& tones, const modem::DemodulatorOptions& receiver) {
  if (settings_.channels <= 0) return;
  // Tuning the main receiver elsewhere keeps every signal followed.
  if (skimmer_ && skimmer_->sample_rate() == rate && reverse_ == tones.reverse && baud_centi_ == tones.baud_centi)
    return;
  reverse_ = tones.reverse;
  baud_centi_ = tones.baud_centi;
  modem::SkimmerOptions o;
  o.channels = settings_.channels;
  o.baud_centi = tones.baud_centi;
  o.reverse = tones.reverse;
  o.receiver = receiver;
  o.main_mark_hz = tones.mark_tone_hz();
  skimmer_.emplace(rate, o);
}

void SkimmerFeed::process(const float* in, size_t n) {
  if (!skimmer_) return;
  skimmer_->process(in, n);
  take_spots();
}

void SkimmerFeed::finish() {
  if (!skimmer_) return;
  skimmer_->finish();
  take_spots();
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
    modem::spot_line(s, (settings_.spotter + "-#").c_str(), utc.tm_hour * 100 + utc.tm_min, line, sizeof line);
    server_.publish(line);
    file_.append(line);
    ++spots_;
  }
}

void SkimmerFeed::poll(int64_t now_ns) {
  server_.poll(now_ns);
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
