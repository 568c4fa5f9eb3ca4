// kenbey: the host options, the machine built from the host settings, the
// station run on it, and the terminal given back on every way out.
//
// Exit status: the station's (0 normal end, 1 usage error or a refused run
// without a log); 2 for a host option, setting or line that cannot be used,
// or no terminal; 3 for a fatal error of the host; 128 + n after signal n.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <langinfo.h>
#include <memory>
#include <string>
#include <vector>

#include "control/station.h"
#include "host/disk/linux_disk.h"
#include "host/disk/log_disk.h"
#include "host/host_settings.h"
#include "host/keying_watchdog.h"
#include "host/lines/null_line.h"
#include "host/real_clock.h"
#include "host/signals.h"
#include "host/stderr_file.h"
#include "host/terminal/pc98_charset.h"
#include "host/terminal/terminal.h"
#include "host/tu/audio_line.h"
#include "host/tu/buzzer.h"
#include "host/tu/front_panel.h"
#include "host/tu/sound_stream.h"
#include "line_factory.h"
#include "pc98/machine.h"
#include "platform/attach.h"

// The sanitized build: allocation stacks unwound in full, so that the sound
// libraries' own leaks are matched by module in .ci/lsan.supp (./test).
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

constexpr int kHostError = 2;
constexpr int kFatalError = 3;
constexpr int64_t kPassedOverNoticeNs = 10'000'000'000;   // over the title screen

host::Terminal* running_terminal = nullptr;
pc98::Machine* running_machine = nullptr;
host::AudioLine* running_audio_line = nullptr;
host::SerialLine* running_serial_line = nullptr;
host::StandardErrorToFile* running_stderr_file = nullptr;

int refuse(const std::string& message) {
  std::fprintf(stderr, "kenbey: %s\n", message.c_str());
  return kHostError;
}

// The station did not end in order after a stop signal: what the machine's
// open files still hold is written out and they are closed, the terminal
// given back.
void drop_keying() {
  if (running_audio_line) running_audio_line->drop_ptt_now();
  if (running_serial_line) running_serial_line->release_now();   // RTS off, the port as it was
  host::drop_keying_lines();
}

void forced_end(int status) {
  drop_keying();   // first: the files and the terminal below may wait
  if (running_machine) {
    for (int stream = 0; stream < pc98::StreamTable::kStreams; ++stream)
      if (running_machine->dos.streams.is_open(stream)) running_machine->dos.streams.flush(stream);
    running_machine->attach_disk(nullptr);   // closed: log bytes that waited get a last try
  }
  if (running_terminal) running_terminal->stop();
  std::fflush(nullptr);
  if (running_stderr_file) running_stderr_file->restore();
  std::fprintf(stderr, "kenbey: ended by signal %d\n", status - 128);
}

// Wide characters need a UTF-8 locale; a plain C locale gets C.UTF-8.
void use_utf8_locale() {
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

struct Run {
  std::vector<char*> argv;   // for the station, null-terminated
  int argc() const { return static_cast<int>(argv.size()) - 1; }
};

int run_station(pc98::Machine& machine, Run& run) {
  platform::attach(&machine);
  machine.stop_requested = host::stop_requested;
  int status;
  try {
    status = kenbey::station_main(run.argc(), run.argv.data());
  } catch (const pc98::MachineStopped&) {
    // A signal cut the station short where it waited: it ends in order.
    kenbey::station_stop();
    status = 128 + host::stop_signal();
  }
  platform::attach(nullptr);
  return status;
}

// Without a call sign the station only prints its usage line and sounds its
// Morse letters: that needs no terminal, and the text goes to standard
// output as plain text.
int run_usage(Run& run, bool sound) {
  host::RealClock clock;
  host::NullLine line;
  host::SoundBuzzer buzzer;
  if (sound) buzzer.open();
  clock.add_source(&buzzer);
  host::LinuxDisk disk;
  pc98::Machine machine(clock);
  machine.attach_line(&line);
  machine.attach_buzzer(&buzzer);
  machine.attach_disk(&disk);
  int status = run_station(machine, run);
  host::ShiftJisDecoder decoder;
  std::fputs(host::screen_text(machine.vram, decoder).c_str(), stdout);
  return status;
}

int run_with_terminal(Run& run, const host::Options& options) {
  // The station's disk, and on it the settings file the station will read.
  host::LinuxDisk drive;
  host::LogDisk disk(drive);
  host::SettingsFile settings_file(drive);
  const std::string passed_over = settings_file.find();
  if (!passed_over.empty()) std::fprintf(stderr, "kenbey: %s\n", passed_over.c_str());
  std::string error;
  // From the sound devices' opening to the terminal given back, what the
  // libraries write goes to a file; a message for the shell restores it first.
  host::StandardErrorToFile stderr_file(host::kStandardErrorFile);
  if (!stderr_file.refusal().empty())
    std::fprintf(stderr, "kenbey: %s\n", stderr_file.refusal().c_str());
  auto refuse_in_shell = [&stderr_file](const std::string& message) {
    stderr_file.restore();
    return refuse(message);
  };
  host::RealClock clock;
  // Outlives the line it watches.
  host::KeyingWatchdog keying_watchdog;
  app::StationLine station_line;
  struct ForgetRunning {
    ~ForgetRunning() {
      running_audio_line = nullptr;
      running_serial_line = nullptr;
      running_stderr_file = nullptr;
    }
  } forget_running;   // before the line goes
  running_stderr_file = &stderr_file;
  host::Settings settings;
  if (!host::read_settings(options, settings_file, settings, error)) return refuse_in_shell(error);
  const bool utc = settings.utc;
  if (!app::make_station_line(settings, clock, station_line, error)) return refuse_in_shell(error);
  // Codes a line drops leave their line in the log.
  if (station_line.serial) station_line.serial->set_dropped_codes_log(&disk);
  if (station_line.tcp) station_line.tcp->set_dropped_codes_log(&disk);
  if (station_line.audio) station_line.audio->set_dropped_codes_log(&disk);
  running_audio_line = station_line.audio.get();
  running_serial_line = station_line.serial.get();
  if (station_line.audio) station_line.audio->watch_with(keying_watchdog);
  if (station_line.serial) station_line.serial->watch_with(keying_watchdog);
  keying_watchdog.start();
  pc98::Line* line = station_line.line;

  host::SoundBuzzer buzzer;
  if (options.sound) buzzer.open();
  clock.add_source(&buzzer);   // closes its idle stream

  host::Terminal terminal;
  if (!terminal.start(error)) return refuse_in_shell(error);
  running_terminal = &terminal;
  clock.add_source(&terminal);
  host::FrontPanel panel(station_line.audio.get(), *station_line.usos, station_line.panel,
                         settings_file.name());
  terminal.set_panel([&panel](host::PanelKey key) { return panel.turn(key); });
  if (host::AudioLine* audio = station_line.audio.get()) {
    terminal.set_tuning_source([audio] {
      return host::TuningFeed{audio->spectrum(), audio->tones().mark_tone_hz(),
                              audio->tones().space_tone_hz(), audio->tuning_reading(), audio->skimmer()};
    });
    terminal.set_click_tune([&panel](int hz) { return panel.set_mark_tone(hz); });
    terminal.set_signal_tune([&panel](int hz, int shift) { return panel.set_signal(hz, shift); });
  }

  pc98::Machine machine(clock);
  machine.calendar.set_utc(utc);
  machine.attach_line(line);
  machine.attach_keys(&terminal);
  machine.attach_display(&terminal);
  machine.attach_buzzer(&buzzer);
  machine.attach_disk(&disk);
  disk.attach_machine(&machine);
  // Said on standard error too, but the screen has covered that by now.
  std::string start_notice = passed_over;
  if (!stderr_file.refusal().empty())
    start_notice += (start_notice.empty() ? "" : "; ") + stderr_file.refusal();
  if (!start_notice.empty()) machine.notice(start_notice, kPassedOverNoticeNs);
  running_machine = &machine;

  int status;
  try {
    status = run_station(machine, run);
  } catch (const std::exception& e) {
    running_machine = nullptr;
    drop_keying();
    terminal.stop();
    running_terminal = nullptr;
    stderr_file.restore();
    machine.attach_disk(nullptr);   // the log's waiting bytes get their last try
    std::fprintf(stderr, "kenbey: fatal error: %s\n", e.what());
    return kFatalError;
  }
  running_machine = nullptr;
  drop_keying();   // the station has unkeyed; before the terminal in any case
  terminal.stop();
  running_terminal = nullptr;
  stderr_file.restore();
  // The files still open are closed: the last chance for log bytes that waited.
  machine.attach_disk(nullptr);
  if (disk.lost_bytes() > 0)
    std::fprintf(stderr, "kenbey: %llu bytes of the log could not be written\n",
                 static_cast<unsigned long long>(disk.lost_bytes()));
  // A usage error or a refusal: its text stays readable in the shell.
  if (status == 1) {
    host::ShiftJisDecoder decoder;
    std::fputs(host::screen_text(machine.vram, decoder).c_str(), stdout);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  host::Options options;
  std::string error;
  if (!host::parse_options(argc, argv, options, error)) return refuse(error);
  if (options.help) {
    std::fputs(host::usage_text().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("kenbey %s\n", KENBEY_VERSION);
    return 0;
  }
  if (options.list_audio) {
    std::string devices;
    if (!host::list_sound_devices(devices, error)) return refuse(error);
    std::fputs(devices.c_str(), stdout);
    return 0;
  }
  // A --port that cannot be right is refused whatever else the command says.
  if (options.port) {
    host::LineSetting port_line;
    if (!host::parse_line_setting(*options.port, port_line, error)) return refuse("--port: " + error);
  }

  Run run;
  run.argv = options.station_argv;
  run.argv.push_back(nullptr);

  use_utf8_locale();
  host::install_signal_handlers();
  host::set_forced_end_hook(forced_end);

  int status;
  if (run.argc() < 2) {
    status = run_usage(run, options.sound);
  } else if (!host::Terminal::available()) {
    return refuse("needs a terminal: standard input and output must be a terminal "
                  "(only the usage line, without a call sign, works without one)");
  } else {
    status = run_with_terminal(run, options);
  }
  if (host::stop_requested()) return 128 + host::stop_signal();
  return status;
}
