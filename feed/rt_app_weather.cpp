/*
 * Receives the app's weather datagrams on a port, takes the QNH out of each METAR and publishes it
 * to the traffic reader, the global g_qnh and the feed reports whenever it changes.
 * gf_weatherReader is a thread body: it creates and binds the reader's socket, and receive() hands
 * each line to handleLine. On an exception it closes the socket, resets the line state and retries
 * after a pause while the program runs. lastMetar and lastQnh stop a repeated METAR or an
 * unchanged QNH from being published again, and lastMetarTime records when a METAR was last seen.
 */
#include "feed/rt_app_weather.h"

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>

#include "appbase/stop_request.h"
#include "core/log.h"
#include "core/text.h"
#include "feed/feed_reports.h"
#include "feed/qnh.h"
#include "feed/rt_app_messages.h"
#include "feed/rt_app_traffic.h"

RTAppWeatherReader g_rtAppWeatherReader;

namespace {

constexpr const char* kQnhReaderName = "QNH Reader";

// Steady-clock time, so lastMetarTime never jumps when the wall clock is set.
std::int64_t lf_steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Two seconds, cut short when the program stops.
void lf_reconnectPause() {
  // Twenty steps of 100 ms with gf_isRunning checked before each, so a stop ends the wait within
  // about 100 ms.
  for (int step = 0; step < 20 && gf_isRunning(); ++step) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace

void RTAppWeatherReader::resetReceivedLineState() {
  clearReceivedLineState();
  lastMetar.clear();
  // With lastQnh back at 0, the first QNH after a reconnect is published even if it equals the one
  // before.
  lastQnh = 0;
  lastMetarTime = 0;
}

void RTAppWeatherReader::handleLine() {
  try {
    // Junk on the port is refused without an exception: a flood of it would cost a core in
    // throwing alone.
    JsonCheck check = gf_checkJson(line);
    if (check.status != JsonCheck::Status::whole) {
      gf_logLimited("weather exception",
                    fmt::format("Exception {}, in {}", gf_escapedText(check.error), gf_escapedText(line)));
      return;
    }
    // The non-throwing parse gives a discarded value on bad input; it is a second guard after
    // gf_checkJson.
    const nlohmann::json data = nlohmann::json::parse(line, nullptr, false);
    if (data.is_discarded()) return;
    const QnhResult result = gf_metarFromWeatherData(data);
    // A METAR string equal to the last one taken only refreshes its time and is not published
    // again. Before the first METAR, lastMetar is empty and this check is skipped.
    if (!lastMetar.empty() && data.is_object()) {
      const auto metar = data.find("METAR");
      if (metar != data.end() && metar->is_string() && metar->get_ref<const std::string&>() == lastMetar) {
        lastMetarTime = lf_steadyNanoseconds();
        return;
      }
    }
    if (result.hasValue()) {
      // at() throws if "METAR" is absent; the catch below logs that.
      lastMetar = data.at("METAR").get<std::string>();
      lastMetarTime = lf_steadyNanoseconds();
      const std::uint32_t qnh = result.value();
      // Only a change is published: 1013 then 1013 posts once, and 1013 then 1012 posts twice.
      if (qnh != lastQnh) {
        lastQnh = qnh;
        g_rtAppTrafficReader.qnhHpa = static_cast<std::int32_t>(qnh);
        g_qnh = static_cast<std::int32_t>(qnh);
        gf_postFeedReport(FeedReport::SetQnh, qnh);
      }
      return;
    }
    const QnhError& error = result.error();
    // Missing or invalid data is logged as "no QNH". Any other error logs its own text with the
    // extra flag set.
    if (error.kind == QnhErrorKind::NothingFound || error.kind == QnhErrorKind::InvalidData)
      gf_logLimited("no QNH", fmt::format("no QNH {}", gf_escapedText(line)));
    else
      gf_logLimited("QNH error", fmt::format("{} in {}", gf_escapedText(error.text), gf_escapedText(line)), true);
  } catch (const std::exception& e) {
    gf_logLimited("weather exception",
                  fmt::format("Exception {}, in {}", gf_escapedText(e.what()), gf_escapedText(line)));
  }
}

void gf_weatherReader(std::uint16_t port) {
  RTAppWeatherReader& reader = g_rtAppWeatherReader;
  // A port held by another program fails alike every 2 s for as long as it is held: each failure
  // is said once until the reader binds again.
  std::string failureSaid;
  // Counts failed starts for this run of the thread only.
  reader.failedStarts = 0;
  try {
    for (;;) {
      try {
        reader.create();
        reader.bindToPort(port);
        failureSaid.clear();
        reader.failedStarts = 0;
        gf_postFeedReport(FeedReport::SetWeatherReaderState, kReaderReceiving);
        gf_log(fmt::format("{} connected", kQnhReaderName));
        // receive() blocks; if it returns without throwing, the loop ends and there is no
        // reconnect.
        reader.receive();
        break;
      } catch (const std::exception& e) {
        reader.close();
        // Once the program is stopping, the loop ends without a state reset, report or pause.
        if (!gf_isRunning()) break;
        reader.resetReceivedLineState();
        gf_postFeedReport(FeedReport::SetWeatherReaderState, kReaderStopped);
        std::string text =
            fmt::format("{} exception: {}; reconnecting ...", "gf_weatherReader", gf_escapedText(e.what()));
        // The same failure text is logged only once in a row; a new text is logged and remembered.
        if (text != failureSaid) {
          gf_logLimited("gf_weatherReader exception", text, true);
          failureSaid = std::move(text);
        }
        ++reader.failedStarts;
        gf_reportWeatherReaderDown(kQnhReaderName, e.what());
        lf_reconnectPause();
        if (!gf_isRunning()) break;
      }
    }
  } catch (...) {
    gf_reportFeedReaderStopped(kQnhReaderName, "Unknown exception");
  }
  // Runs on every way out of the loop, including after the catch-all, so the socket is closed and
  // the stopped state is reported.
  reader.close();
  gf_postFeedReport(FeedReport::SetWeatherReaderState, kReaderStopped);
  gf_logNoexcept(fmt::format("{} disconnected", kQnhReaderName));
}
