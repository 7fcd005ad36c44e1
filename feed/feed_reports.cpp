#include "feed/feed_reports.h"

#include <fmt/format.h>

#include <atomic>

#include "appbase/gui.h"
#include "appbase/stop_request.h"
#include "core/log.h"
#include "core/text.h"

namespace {

constexpr std::uint32_t kReaderRestartHoldSeconds = 15;

std::atomic<void (*)(FeedReport, std::uint32_t)> g_postSink{nullptr};
std::atomic<void (*)(std::string_view, std::string_view)> g_readerStoppedSink{nullptr};

// An RT App reader stopped with an error and none has received since (its port held by another
// program, say): the restarts go on, said on stderr once, and the run ends as a failed one unless
// the traffic reader comes up. Only that reader says when it does.
std::atomic<bool> g_readerDown{false};
// Apart from the traffic reader's: each comes up on its own port.
std::atomic<bool> g_weatherReaderDown{false};

}  // namespace

void gf_setFeedReportSinks(FeedReportSinks sinks) {
  g_postSink = sinks.post;
  g_readerStoppedSink = sinks.readerStopped;
}

void gf_postFeedReport(FeedReport kind, std::uint32_t value) {
  if (kind == FeedReport::SetTrafficReaderState && value == 0 && g_readerDown.exchange(false))
    gf_sayFaultOnStderr("the RT App traffic reader receives again");
  if (kind == FeedReport::SetWeatherReaderState && value == 0 && g_weatherReaderDown.exchange(false))
    gf_sayFaultOnStderr("the RT App weather reader receives again");
  if (auto sink = g_postSink.load()) {
    sink(kind, value);
    return;
  }
  switch (kind) {
    case FeedReport::SetQnh: Gui::enqueueUpdate(gui::SetQnh{value}); break;
    case FeedReport::SetTrafficReaderState: Gui::enqueueUpdate(gui::SetTrafficReaderState{value}); break;
    case FeedReport::SetWeatherReaderState: Gui::enqueueUpdate(gui::SetWeatherReaderState{value}); break;
  }
}

void gf_reportFeedReaderStopped(std::string_view reader, std::string_view text) {
  // One that stops while the program closes is not down.
  if (gf_isRunning() && !g_readerDown.exchange(true))
    gf_sayFaultOnStderr(fmt::format("The {} has stopped with error: {}; restarting until it receives",
                                    gf_escapedText(reader), gf_escapedText(text)));
  if (auto sink = g_readerStoppedSink.load()) {
    sink(reader, text);
    return;
  }
  gf_reportRTAppReaderStopped(reader, text);
}

void gf_reportWeatherReaderDown(std::string_view reader, std::string_view text) {
  if (gf_isRunning() && !g_weatherReaderDown.exchange(true))
    gf_sayFaultOnStderr(fmt::format("The {} could not receive: {}; retrying until it receives",
                                    gf_escapedText(reader), gf_escapedText(text)));
}

void gf_reportRTAppReaderStopped(std::string_view readerName, std::string_view error) {
  Gui::showMessage(fmt::format("The {} has stopped with error: {}", readerName, error), true);
  gf_requestStop(StopReason::ReaderError, kReaderRestartHoldSeconds);
}

void gf_reportRTAPIReaderStopped(std::string_view readerName, bool restart, std::int32_t status) {
  const std::string text =
      status == 402 ? std::string("Your RealTraffic license has expired (error 402). Check your license and API token.")
                    : fmt::format("The {} has stopped with an error", readerName);
  Gui::showMessage(text, true);
  // Not restarted, the run ends on this.
  if (!restart) gf_sayFaultOnStderr(text);
  gf_requestStop(restart ? StopReason::ReaderError : StopReason::SystemError, kReaderRestartHoldSeconds);
}

bool gf_feedReaderDown() { return g_readerDown.load() || g_weatherReaderDown.load(); }

void gf_resetFeedReaderDown() {
  g_readerDown = false;
  g_weatherReaderDown = false;
}
