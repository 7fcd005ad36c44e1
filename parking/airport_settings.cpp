/*
 * Applies a read airport file to the parking options, the GUI, shared globals and the active
 * traffic source. When learned settings are loaded they set the options directly; otherwise rules
 * adjust the options from the file's quality and stand count. gf_applyAirportFileSettings also
 * logs the file's details, records them in g_loadedApfInfo and marks a file as loaded, and
 * gf_clearAppliedAirportFile resets those globals.
 */
#include "parking/airport_settings.h"

#include <mutex>
#include <optional>
#include <shared_mutex>

#include "appbase/gui.h"
#include "config/keys.h"
#include "config/parameter_load.h"
#include "config/sim_choice.h"
#include "core/log.h"
#include "core/text.h"
#include "feed/rt_api_traffic_client.h"
#include "feed/rt_app_traffic.h"
#include "parking/learned_file.h"
#include "parking/park_airports.h"
#include "parking/parking_hooks.h"
#include "refdata/airports.h"

std::atomic<bool> g_airportFileLoaded{false};
bool g_airportFileHandmade = false;
std::atomic<std::int32_t> g_rtTrafficWeek{0};
LoadedApfInfo g_loadedApfInfo;

namespace {

// Below this real quality a file says too little about its stands to fill them by day alone.
constexpr std::int32_t kLowQuality = 16;

// setState runs only on a change, so an option already in the wanted state is left alone.
void lf_switch(CheckboxOption& option, bool on) {
  if (option.value != on) option.setState(on);
}

// The reason is logged only when AUTO_PARK is actually switched on.
void lf_switchAutoParkOn(std::string_view reason) {
  if (AUTO_PARK.value) return;
  AUTO_PARK.setState(true);
  gf_log(reason);
}

void lf_applyWithoutLearnedFile(const AirportFileData& file) {
  gf_log("learned airport file not available");
  const std::size_t n = file.stands.size();
  // Example: a real quality of 10 is below 16, so parktraffic-only goes off and auto park on.
  if (file.quality.real < kLowQuality) {
    lf_switch(RT_PARKTRAFFIC_ONLY, false);
    lf_switchAutoParkOn(fmt::format("auto park set because Qf is very low: {}", file.quality));
  }
  const std::int32_t percentage = parking_percentage.value;
  // Example: with one stand the target is 100, with none or two it is 65; a percentage already at
  // 100 or 65 is kept whatever the count.
  if (n < 3 && percentage != 100 && percentage != 65) {
    const std::int32_t target = n == 1 ? 100 : 65;
    parking_percentage.setClamped(target);
    gf_logWarning(fmt::format("target parking % set at {}, because this airport has just {} stand{}", target, n,
                              gf_pluralS(static_cast<std::int64_t>(n))));
    lf_switch(RT_PARKTRAFFIC_ONLY, false);
    lf_switchAutoParkOn("auto park set");
  }
  gf_publishParkingSettings();
  gf_logIndented(fmt::format("{:24}: {}%", parking_percentage.name, parking_percentage.value.load()));
  parking_percentage.selectInCombo();
  if (ui::isWindow(parking_percentage.window)) ui::enableWindow(parking_percentage.window, true);
}

void lf_applyLearnedSettings(const AirportFileData& file) {
  const LearnedSettings& learned = file.learned;
  // An unset learned percentage restores the default instead of keeping the current value.
  parking_percentage.setClamped(learned.parking_percentage ? static_cast<std::int32_t>(*learned.parking_percentage)
                                                           : parking_percentage.defaultValue);
  parking_percentage.selectInCombo();
  // Only values the learned file holds are applied; options it leaves unset keep their current
  // state.
  for (const auto& [value, option] : {std::pair{learned.WEEK, &WEEK}, std::pair{learned.PARK_SOFT, &PARK_SOFT},
                                      std::pair{learned.RT_PARKTRAFFIC_ONLY, &RT_PARKTRAFFIC_ONLY},
                                      std::pair{learned.AUTO_PARK, &AUTO_PARK}})
    if (value) option->setState(*value);
  if (learned.MAX_FIT) {
    // Clamped to the int32 maximum before the cast, so a large unsigned value cannot turn
    // negative.
    MAX_FIT.setClamped(static_cast<std::int32_t>(std::min<std::uint32_t>(*learned.MAX_FIT, 0x7FFFFFFF)));
    gf_syncMaxFitFl();
  }
  gf_publishParkingSettings();
  gf_parkingHooks().updateParkingControls();
  if (file.handmade) gf_log("A handmade airport file overruled the archived file!");
}

}  // namespace

// Example: real 40 gives "40"; real 0 with soft 0 gives two spaces; real 10 with soft 5 gives "10/
// 5".
std::string gf_qualityText(const StandFileScores& quality) {
  if (quality.real >= 35) return fmt::format("{:2}", quality.real);
  if (quality.real <= 0 && quality.soft < 1) return "  ";
  return fmt::format("{:2}/{:2}", quality.real, quality.soft);
}

void gf_applyAirportFileSettings(const AirportFileData& file) {
  g_airportFileHandmade = file.handmade;
  g_rtTrafficWeek = file.rtTrafficWeek;
  {
    // The altitude is written under the exclusive lock that guards g_parkAirport.
    std::unique_lock lock(g_parkAirportLock);
    g_parkAirport.altitude = file.altitude;
  }
  if (file.learnedLoaded)
    lf_applyLearnedSettings(file);
  else
    lf_applyWithoutLearnedFile(file);

  const std::size_t n = file.stands.size();
  Gui::enqueueUpdate(gui::SetStandCount{n});
  // A cache read reports the cache's own path, every other source the requested path.
  gf_log(fmt::format("Airport file read from '{}'",
                     gf_escapedPath(file.source == ApfSource::cache ? file.loadedPath : file.requestedPath)));
  Gui::setAirportFileLabel(file.version ? fmt::format("{} ({})", file.publisher, *file.version) : file.publisher,
                           file.handmade);
  gf_logIndented(fmt::format("{:24}: {}", "publisher", file.publisher));
  if (file.version) gf_logIndented(fmt::format("{:24}: {}", "version", *file.version));
  gf_logIndented(fmt::format("{:24}: {} ft", "altitude", file.altitude));
  gf_logIndented(fmt::format("{:24}: {}", "num_parkpos", n));
  const std::string quality = gf_qualityText(file.quality);
  gf_logIndented(fmt::format("{:24}: {}", "quality factor", quality));
  gf_logIndented(fmt::format("{:24}: {}", "RT traffic week", file.rtTrafficWeek));
  Gui::enqueueUpdate(gui::SetQualityText{quality});

  // The loaded flag is raised only after all options from the file are applied.
  g_airportFileLoaded = true;
  g_loadedApfInfo = LoadedApfInfo{file.airportName, file.publisher, file.altitude, file.learnedPath};
  gf_keepParkingSettings();

  // The elevation goes to whichever traffic source is in use, the direct client or the app reader.
  const std::optional<double> elevation = gf_parkAirportElevation();
  if (gf_isRtDirect())
    g_rtApiTrafficClient.setParkAirportElevation(elevation);
  else
    g_rtAppTrafficReader.setParkAirportElevation(elevation);
  Gui::redrawParkingBand();
}

void gf_clearAppliedAirportFile() {
  g_airportFileLoaded = false;
  g_airportFileHandmade = false;
  g_rtTrafficWeek = 0;
  g_loadedApfInfo = LoadedApfInfo{};
}
