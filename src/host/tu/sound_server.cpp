/*
 * Asks the sound server for its defaults, sources and sinks by running a PulseAudio main loop on
 * the calling thread until every reply is in, the connection fails or the time is up. The state
 * callback sends the three requests once the context is ready, and their callbacks fill one Asking
 * that lives on the stack of ask_sound_server(). The answer is complete or empty, never partial.
 * Without libpulse the question is answered at once with a reason. A separate function builds the
 * ALSA device string for a server's name.
 */
#include "host/tu/sound_server.h"

#include <optional>

#include "host/real_clock.h"
#include "host/tu/quiet_stderr.h"

#if KENBEY_HAVE_PULSE
#include <pulse/pulseaudio.h>
#endif

namespace host {

#if KENBEY_HAVE_PULSE

namespace {

// One question to the server: its defaults, its sources, its sinks, each
// answered by a callback on the main loop that this thread runs.
struct Asking {
  ServerDevices devices;
  std::string default_source, default_sink;
  // Replies still to come. It is also 0 before the requests are sent, so it means "done" only
  // together with a ready context.
  int pending = 0;
  bool failed = false;

  // Run after all replies are in, because it needs both the default names and the full lists.
  void mark_defaults() {
    for (ServerDevice& d : devices.sources) d.is_default = d.name == default_source;
    for (ServerDevice& d : devices.sinks) d.is_default = d.name == default_sink;
  }
};

void on_server(pa_context*, const pa_server_info* info, void* user) {
  auto* asking = static_cast<Asking*>(user);
  if (info) {
    if (info->default_source_name) asking->default_source = info->default_source_name;
    if (info->default_sink_name) asking->default_sink = info->default_sink_name;
  }
  --asking->pending;
}

void on_source(pa_context*, const pa_source_info* info, int eol, void* user) {
  auto* asking = static_cast<Asking*>(user);
  // The callback runs once for each entry and once more with eol set, at the list's end or on an
  // error; that last call carries no entry and is the one that counts as the reply.
  if (eol != 0) {
    --asking->pending;
    return;
  }
  if (info && info->name)
    asking->devices.sources.push_back({info->name, info->description ? info->description : "", false});
}

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* user) {
  auto* asking = static_cast<Asking*>(user);
  if (eol != 0) {
    --asking->pending;
    return;
  }
  if (info && info->name)
    asking->devices.sinks.push_back({info->name, info->description ? info->description : "", false});
}

void on_state(pa_context* context, void* user) {
  auto* asking = static_cast<Asking*>(user);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
      // The count is set before any request goes out. The replies arrive later, when the main loop
      // dispatches them, and each takes one off.
      asking->pending = 3;
      // Each operation is let go at once: its callback is all that matters.
      pa_operation_unref(pa_context_get_server_info(context, on_server, asking));
      pa_operation_unref(pa_context_get_source_info_list(context, on_source, asking));
      pa_operation_unref(pa_context_get_sink_info_list(context, on_sink, asking));
      break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      asking->failed = true;
      asking->devices.why = pa_strerror(pa_context_errno(context));
      break;
    default:
      break;
  }
}

}  // namespace

ServerDevices ask_sound_server(int limit_ms, bool quiet) {
  std::optional<QuietStandardError> quieted;
  if (quiet) quieted.emplace();
  Asking asking;
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) {
    asking.devices.why = "out of memory";
    return asking.devices;
  }
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "kenbey");
  bool started = false;
  if (context) {
    pa_context_set_state_callback(context, on_state, &asking);
    started = pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    if (!started) asking.devices.why = pa_strerror(pa_context_errno(context));
  }
  // One deadline covers connecting and all three replies. The time left is worked out anew on each
  // turn, so a server that answers slowly bit by bit cannot stretch the wait.
  const int64_t give_up_at = monotonic_ns() + int64_t{limit_ms} * 1'000'000;
  bool timed_out = false;
  while (started && !asking.failed) {
    const bool ready = pa_context_get_state(context) == PA_CONTEXT_READY;
    if (ready && asking.pending == 0) {
      asking.devices.answered = true;
      break;
    }
    const int64_t left_ns = give_up_at - monotonic_ns();
    if (left_ns <= 0) {
      timed_out = true;
      break;
    }
    // The poll timeout is in microseconds, hence the division: 1000 ms left is 1,000,000,000 ns
    // and becomes 1,000,000.
    if (pa_mainloop_prepare(loop, static_cast<int>(left_ns / 1000)) < 0 || pa_mainloop_poll(loop) < 0 ||
        pa_mainloop_dispatch(loop) < 0)
      break;
  }
  if (timed_out) {
    asking.devices.hung = true;
    asking.devices.why = "it did not answer within " + std::to_string(limit_ms) + " ms";
  }
  if (asking.devices.answered) asking.mark_defaults();
  if (context) {
    // Disconnecting moves the context to the terminated state. With the callback still set,
    // on_state() would then overwrite the reason recorded above, such as the timeout text.
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
  pa_mainloop_free(loop);
  // A source list may have come in before the failure or the timeout; it is dropped so that
  // callers never see half an answer, and a reason is always given.
  if (!asking.devices.answered) {
    asking.devices.sources.clear();
    asking.devices.sinks.clear();
    if (asking.devices.why.empty()) asking.devices.why = "no answer";
  }
  return asking.devices;
}

#else  // KENBEY_HAVE_PULSE

ServerDevices ask_sound_server(int, bool) {
  ServerDevices devices;
  devices.why = "this build cannot ask one (it was built without libpulse)";
  return devices;
}

#endif  // KENBEY_HAVE_PULSE

std::string server_alsa_device(const std::string& name) {
  // The plugin's DEVICE argument, quoted as ALSA's configuration reads it.
  std::string quoted;
  for (char c : name) {
    // A quote or backslash in the name would otherwise end or alter the quoted argument: a"b
    // becomes a\"b.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return "pulse:DEVICE=\"" + quoted + "\"";
}

}  // namespace host
