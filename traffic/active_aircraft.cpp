/*
 * Lists the live aircraft that have an active object in the simulator. gf_writeActiveAcFile writes
 * one semicolon-separated line for each to g_objectIdListFile through the background saver, and
 * only logs a warning when the write fails. gf_liveAcDescriptions builds one sorted text line for
 * each, filtered by the parameter snapshot's air/ground setting.
 */
#include "traffic/active_aircraft.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "config/parameter_snapshot.h"
#include "config/program_folders.h"
#include "config/sim_choice.h"
#include "core/background_saver.h"
#include "core/log.h"
#include "core/text.h"
#include "traffic/engine_state.h"

namespace {

// An empty callsign or registration shows as the word null, so the description's commas still line
// up.
std::string_view lf_orNull(std::string_view text) { return text.empty() ? std::string_view("null") : text; }

}  // namespace

void gf_writeActiveAcFile() {
  std::string text;
  for (const LiveAc& aircraft : g_liveAcs) {
    if (aircraft.simState != SimStatus::active) continue;
    fmt::format_to(std::back_inserter(text), "{};{};{};{};{};{};{}\n", gf_objectIdText(aircraft.objectId),
                   aircraft.callsign, aircraft.registration, gf_airlineName(aircraft.airlineId),
                   gf_modelName(aircraft.modelId), aircraft.onGround ? "GND" : "AIR",
                   aircraft.state == FlightPhase::parked ? "PARKED" : "");
  }
  // Rewritten every second from the 10-ms loop, for the user to look at: written by the saver,
  // and not worth a wait for the disk even there.
  BackgroundSave save{g_objectIdListFile, std::move(text), false, false, {}};
  save.done = [](bool ok, const std::string&) {
    if (!ok) gf_logWarning(fmt::format("Failed to write {}", gf_escapedPath(g_objectIdListFile)));
  };
  gf_queueSave(std::move(save));
}

std::vector<std::string> gf_liveAcDescriptions() {
  const std::uint8_t filter = g_parameterSnapshot.load()->airGroundFilter;
  std::vector<std::string> descriptions;
  for (const LiveAc& aircraft : g_liveAcs) {
    if (aircraft.simState != SimStatus::active) continue;
    // Filter 1 keeps only airborne aircraft and 2 only those on the ground; any other value keeps
    // all of them.
    if ((filter == 1 && aircraft.onGround) || (filter == 2 && !aircraft.onGround)) continue;
    const std::string text =
        fmt::format("{}, {}, {:x}", lf_orNull(aircraft.callsign), lf_orNull(aircraft.registration), aircraft.hexid);
    descriptions.push_back(fmt::format("{}, oid={}", text, gf_objectIdText(aircraft.objectId)));
  }
  // The sort is by the whole text, so the lines order by callsign first, with null callsigns among
  // the n's.
  std::sort(descriptions.begin(), descriptions.end());
  return descriptions;
}
