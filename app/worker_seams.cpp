/*
 * Builds the tables of callbacks that tie the worker, traffic engine, feed, simulator link and
 * parking code to the program's real subsystems, and keeps one shared WorkerSeams table for the
 * worker to call through. Engine hooks, feed neighbours, sim-link hooks and parking hooks are each
 * filled here and handed to their module's setter. gf_installProgramHooks installs them all, and
 * initTrafficEngine, readAirports and initSimClient reinstall their own sets right before their
 * module starts. The park airport record is shared state: gf_parkAirport and the airports
 * neighbour read it under a shared lock, while writers take the unique lock. gf_workerSeams builds
 * the default table on first use, gf_setWorkerSeams swaps in a caller-built table, and
 * gf_resetWorkerSeams drops it and clears the park airport and the published user position.
 */
#include "app/worker_seams.h"

#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "airportscan/airport_scan.h"
#include "app/controls.h"
#include "appbase/gui.h"
#include "app/main_loop.h"
#include "app/main_window.h"
#include "appbase/messages.h"
#include "app/option_controls.h"
#include "app/blocking.h"
#include "app/parking_controls.h"
#include "app/time_shift.h"
#include "app/traffic_source.h"
#include "app/program_entry.h"
#include "app/window_seams.h"
#include "config/keys.h"
#include "config/parameter_load.h"
#include "config/parameter_snapshot.h"
#include "config/program_folders.h"
#include "config/sim_choice.h"
#include "core/log.h"
#include "feed/rt_api_metar_client.h"
#include "feed/rt_api_readers.h"
#include "feed/rt_api_session.h"
#include "feed/rt_api_traffic_client.h"
#include "feed/rt_app_requests.h"
#include "feed/rt_app_server.h"
#include "feed/rt_app_traffic.h"
#include "feed/rt_app_weather.h"
#include "feed/rt_license.h"
#include "feed/traffic_handover.h"
#include "liveries/failed_liveries.h"
#include "liveries/livery_database.h"
#include "liveries/livery_matching.h"
#include "liveries/livery_scan.h"
#include "parking/airport_file_read.h"
#include "parking/airport_settings.h"
#include "parking/candidate_stands.h"
#include "parking/park_airports.h"
#include "parking/park_population.h"
#include "parking/park_setup.h"
#include "parking/parked_removal.h"
#include "parking/parked_wait.h"
#include "parking/parking_adjust.h"
#include "parking/parking_hooks.h"
#include "parking/stand_search.h"
#include "parking/static_parked.h"
#include "refdata/airports.h"
#include "refdata/dbase.h"
#include "refdata/library_init.h"
#include "refdata/update_check.h"
#include "simlink/ai_positions.h"
#include "simlink/sim_client.h"
#include "simlink/stand_table.h"
#include "simlink/user_aircraft.h"
#include "traffic/active_aircraft.h"
#include "traffic/adding_stack.h"
#include "traffic/delayed_sim_commands.h"
#include "traffic/engine_hooks.h"
#include "traffic/engine_state.h"
#include "traffic/flight_plans.h"
#include "traffic/live_registry.h"
#include "traffic/runway_validation.h"
#include "traffic/stand_conflicts.h"
#include "traffic/stand_names.h"
#include "traffic/static_stands.h"

namespace {

// What one tick gives the stand search: well within the tick, so that the engine's moves stay on time.
constexpr std::int64_t kStandSearchSliceNanos = 3'000'000;

// The park airport's last stand-file read found its file still being fetched (worker only).
bool g_parkFileFetching = false;

// The app's parked list still on its way: the population or adjustment about to run places none
// of it, and the main loop has the list placed once it is in.
void lf_noteParkedListUse() { g_parkedListMissed = !gf_isRtDirect() && gf_rtAppParkedListOwed(); }

// Turns an airports-list record into the worker's reference form; the list's altitude becomes the
// reference's elevation, and an empty optional passes through as nullopt.
std::optional<AirportRef> lf_airportRef(const std::optional<Airport>& airport) {
  if (!airport) return std::nullopt;
  return AirportRef{airport->code, airport->position, airport->altitude, airport->iata};
}

// The worker's record as the airports list keeps it; a record without its IATA code takes the
// list's.
Airport lf_airport(const AirportRef& airport) {
  // The list lookup runs only when the reference still carries the default IATA value and has a
  // code; an empty code keeps the default, and so does a code the list does not know.
  IataCode iata = airport.iata;
  if (iata == g_defaultIataCode && !airport.code.empty())
    if (const std::optional<Airport> listed = gf_findAirport(airport.code)) iata = listed->iata;
  // The list's field order differs from the reference's: the IATA code comes second and the
  // elevation last.
  return Airport{airport.code, iata, airport.position, airport.elevationFt};
}

// Guards only the pointer g_seams; the table it points to is const and is never changed in place.
std::mutex g_seamsMutex;
// Null until the first gf_workerSeams call, and again after gf_resetWorkerSeams.
std::shared_ptr<const WorkerSeams> g_seams;

// The steady clock never goes backwards, and its epoch is unspecified, so only differences between
// two readings carry meaning, as in weatherReceiving.
std::int64_t lf_steadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A null handle is skipped, so controls that have not been created are ignored rather than passed
// to the UI call.
void lf_enable(ui::Hwnd window, bool enabled) {
  if (window != ui::Hwnd::null) ui::enableWindow(window, enabled);
}

// An empty code stands for no park airport, so the feed gets nullopt instead of a default
// position.
std::optional<Lalo> lf_parkAirportLalo() {
  const AirportRef airport = gf_parkAirport();
  if (airport.code.empty()) return std::nullopt;
  return airport.position;
}

// Each neighbour reads its source when the feed calls it; userOnGround loads the atomic at that
// moment, not when this table is built.
void lf_installFeedNeighbours() {
  FeedNeighbours neighbours;
  neighbours.parkAirport = lf_parkAirportLalo;
  neighbours.userStand = gf_getUserStand;
  neighbours.standNameAtPos = gf_standNameAtPos;
  neighbours.userAcState = [] { return gf_getUserAcPosition(); };
  neighbours.userOnGround = [] { return g_userOnGround.load(); };
  neighbours.addParkedFromFeed = gf_addParkedFromFeed;
  gf_setFeedNeighbours(neighbours);
}

// What the engine asks of the window, the shell and the park airport held here.
void lf_installEngineHooks() {
  // Starting from the defaults leaves every hook not set below with its default behaviour.
  EngineHooks hooks = gf_defaultEngineHooks();
  hooks.parkingGenerating = [] { return g_parkingGenerating.load(); };
  hooks.parkingGenerationDone = [] { gf_parkingGenerationDone(); };
  hooks.restartParkingCountdown = [] { gf_restartParkingCountdown(); };
  hooks.requestParkingAdjustment = [] { gf_requestParkingAdjustment(); };
  // Without a server of ours there is nobody to send to (see gf_sendUserPositionToFeed).
  hooks.sendUserPositionToRTApp = [] {
    if (g_rtAppServerStarted) gf_workerSeams().sendUserPositionToRTApp();
  };
  hooks.clearParkingState = [] {
    {
      // Writers take the unique lock; gf_parkAirport and the airports neighbour read under the
      // shared lock.
      std::unique_lock lock(g_parkAirportLock);
      g_parkAirport = Airport{};
    }
    // The park airport is emptied first, and then the generation flag, the pending request and the
    // setup state are cleared.
    g_parkingGenerating = false;
    g_parkingSetupRequested = false;
    gf_resetParkSetup();
  };
  // The exchange takes the request and clears it in one step, so each request is handled once; a
  // request set after the exchange waits for the next call.
  hooks.takeParkRequest = [] { return g_parkingSetupRequested.exchange(false); };
  // The user aircraft as the engine last published it on this thread.
  hooks.frontNearestParkAirport = [] {
    // The position comes from the worker's own copy and not from the published g_userAcPosition,
    // so these three hooks act on the same fix the engine used this tick.
    gf_frontNearestParkAirport(Lalo{g_workerUserAcPosition.latitude, g_workerUserAcPosition.longitude});
  };
  hooks.checkParkAirportReach = [] {
    gf_checkParkAirportReach(Lalo{g_workerUserAcPosition.latitude, g_workerUserAcPosition.longitude});
  };
  hooks.chooseParkAirport = [] {
    gf_chooseParkAirport(Lalo{g_workerUserAcPosition.latitude, g_workerUserAcPosition.longitude});
  };
  hooks.readParkedFile = []() -> std::optional<std::string> {
    // The worker-only fetching flag is refreshed on every read, so parkFileFetching always reports
    // the latest read.
    ParkedFileResult result = lf_readParkedFile();
    g_parkFileFetching = result.fetching;
    // A successful read returns no text. A file still being fetched asks for another setup and
    // returns its text without counting as a failure. Any other failure records a failed setup for
    // the park airport code at the user's position.
    if (result.ok) return std::nullopt;
    if (result.fetching) {
      g_parkingSetupRequested = true;  // the parking step sets up again once the file is in
      return std::move(result.text);
    }
    gf_noteFailedParkSetup(gf_parkAirport().code, Lalo{g_workerUserAcPosition.latitude, g_workerUserAcPosition.longitude});
    return std::move(result.text);
  };
  hooks.parkFileFetching = [] { return g_parkFileFetching; };
  // A search still running holds half a plan: nothing is placed from it before it is done.
  hooks.standSearchHits = [] { return gf_parkingSearchPending() ? std::size_t{0} : g_standSearchHits.size(); };
  hooks.parkAirportReady = [] { return g_airportFileLoaded.load(); };
  // The predicate sees each hit's identity; every hit it accepts is removed from
  // g_standSearchHits.
  hooks.eraseStandSearchHits = [](const std::function<bool(const DbaseEntry&)>& drop) {
    std::erase_if(g_standSearchHits, [&drop](const StandSearchHit& hit) { return drop(hit.identity); });
  };
  hooks.eraseStandSearchHitsAt = [](std::int32_t standId) {
    std::erase_if(g_standSearchHits, [standId](const StandSearchHit& hit) {
      // The hit's stand id is cast to a signed 32-bit value to match the engine's stand id.
      return static_cast<std::int32_t>(hit.standId) == standId;
    });
  };
  // The destination gate the user set lives with the park airports.
  hooks.isUserStand = [](const Stand& stand, const LiveAc&, std::int32_t) {
    // With no user stand set, an empty string is compared instead.
    return gf_isUserStand(stand, gf_getUserStand().value_or(std::string()));
  };
  hooks.placeStaticAircraft = [] { gf_placeStaticAircraft(); };
  hooks.populateParkAirport = [] {
    // The parked-list flag is set before the population runs, so it describes this run.
    lf_noteParkedListUse();
    gf_populateParkAirport();
  };
  hooks.resetParkAirport = [] { gf_resetParkAirport(); };
  hooks.enforceMaxParked = [](std::int32_t extra) { gf_enforceMaxParked(extra); };
  hooks.isNearParkRunway = [](const Lalo& position) { return gf_isNearParkRunway(position); };
  hooks.checkUserAcGndCollisions = [] { gf_checkUserAcGndCollisions(); };
  // The static side keeps no list of its hexids: the running number looks at g_staticAcs itself.
  hooks.forgetStaticHexid = [](std::uint32_t) {};
  // The clock is looked up through gf_workerSeams on each call, so a table installed later
  // supplies the time.
  hooks.steadyNanos = [] { return gf_workerSeams().steadyNanos(); };
  gf_setEngineHooks(std::move(hooks));
}

void lf_installSimLinkHooks() {
  SimLinkHooks hooks;
  // Fills the simulator link's hooks, and then the user aircraft's hooks, with UI updates queued
  // through Gui and values read from shared atomics.
  hooks.showError = [](std::string_view text) { Gui::showError(text); };
  hooks.setSimulatorText = [](std::string_view text) { Gui::enqueueUpdate(gui::SetSimulatorText{std::string(text)}); };
  hooks.setSimulationRunning = [](bool running) { Gui::enqueueUpdate(gui::SetSimConnected{running}); };
  hooks.clearStatusLine = [] { Gui::clearMessage(); };
  hooks.offlineLearningMode = [] { return g_tbloMode.load(); };
  hooks.showTbloMailHint = [] { gf_showTbloMailHint(); };
  hooks.postSimVersion = [] {
    // The message is posted and not sent, so the link thread does not wait on the window; before
    // the window exists nothing is posted.
    if (ui::Hwnd window = gf_mainWindow(); window != ui::Hwnd::null) ui::postMessage(window, MSG_SIM_VERSION, 0, 0);
  };
  // The snapshot is loaded on each call, so a change of range shows up without reinstalling the
  // hooks.
  hooks.rangeNm = [] { return g_parameterSnapshot.load()->rangeNm; };
  gf_setSimLinkHooks(std::move(hooks));

  UserAircraftHooks user;
  user.setUserWingspanKnown = [](bool known) { Gui::enqueueUpdate(gui::SetUserWingspanKnown{known}); };
  user.setUserStand = [](std::string_view text) { Gui::setUserStand(text); };
  user.rtProfessional = [] { return g_rtProfessional.load(); };
  user.standNameAtPos = gf_standNameAtPos;
  user.parkAirportCode = [] { return gf_parkAirport().code; };
  user.storeUserStand = [](const IcaoCode& airport, std::string_view stand) {
    // A nonzero result from gf_setUserStand is reported as true.
    return gf_setUserStand(airport, stand) != 0;
  };
  gf_setUserAircraftHooks(std::move(user));
}

// Giving up the park airport reaches the window's parking controls; the parts of the parking
// code built later keep their own hooks' defaults until then.
void lf_installParkingHooks() {
  ParkAirportHooks hooks;
  hooks.clearStandSearchHits = [] { gf_clearStandSearchHits(); };
  hooks.removeAllStaticAndLiveAtAirport = [] { lf_removeAllStaticAndLiveAtAirport(); };
  hooks.disableParkingControls = [] { gf_disableParkingControls(); };
  hooks.resetParkAirport = [] { gf_resetParkAirport(); };
  gf_setParkAirportHooks(std::move(hooks));

  ParkingHooks parking = gf_defaultParkingHooks();
  parking.updateParkingControls = [] { gf_updateParkingControls(); };
  parking.standNameAtPos = gf_standNameAtPos;
  parking.disableParkingControls = [] { gf_disableParkingControls(); };
  parking.parkingGenerationDone = [] { gf_parkingGenerationDone(); };
  gf_setParkingHooks(std::move(parking));
}

void lf_installAirportsNeighbours() {
  // The second argument returns the park airport by value under the shared lock, so the caller's
  // copy stays unchanged when a writer updates the record later.
  gf_setAirportsNeighbours(gf_candidateClosestStand, [] {
    std::shared_lock lock(g_parkAirportLock);
    return g_parkAirport;
  });
}

}  // namespace

// Copies the record while holding the shared lock; the stored altitude goes out as the reference's
// elevation.
AirportRef gf_parkAirport() {
  std::shared_lock lock(g_parkAirportLock);
  return AirportRef{g_parkAirport.code, g_parkAirport.position, g_parkAirport.altitude, g_parkAirport.iata};
}

void gf_setParkAirport(const AirportRef& airport) {
  // The record is built before the lock is taken, so the airports-list lookup in lf_airport never
  // runs while writers are locked out.
  const Airport record = lf_airport(airport);
  std::unique_lock lock(g_parkAirportLock);
  g_parkAirport = record;
}

void gf_installProgramHooks() {
  // The airports neighbours go in first and the parking hooks last; each setter takes its own
  // table, so the engine, feed and link hooks do not depend on one another's order.
  lf_installAirportsNeighbours();
  lf_installEngineHooks();
  lf_installFeedNeighbours();
  lf_installSimLinkHooks();
  lf_installParkingHooks();
}

UserAcPosition gf_publishedUserAcPosition() {
  // Before anything is published, the load finds nothing and a default position is returned.
  auto position = g_userAcPosition.load();
  return position ? *position : UserAcPosition{};
}

WorkerSeams gf_programWorkerSeams() {
  // Every entry forwards to one program function or global; the table is immutable once
  // gf_workerSeams stores it.
  WorkerSeams s;
  s.steadyNanos = lf_steadyNanos;
  s.sleepNanos = [](std::int64_t nanos) {
    // Zero or negative durations return at once without sleeping.
    if (nanos > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(nanos));
  };

  s.loadParameters = [] {
    // Parameters load first, then the simulator choice, and the snapshot is built last, after
    // both.
    gf_loadParameters();
    gf_setSimChoice();
    gf_initParameterSnapshot();
  };
  s.postToWindow = [](std::uint32_t message) {
    if (ui::Hwnd window = gf_mainWindow(); window != ui::Hwnd::null) ui::postMessage(window, message, 0, 0);
  };

  s.checkForUpdates = [] {
    UpdateCheckSetup setup;
    // The working directory is used as the program folder for the check and for the program
    // update.
    setup.programFolder = std::filesystem::current_path();
    setup.inputFolder = g_inputFolder;
    setup.versionStore = &gf_parameterVersionStore();
    setup.programUpdate.programFolder = setup.programFolder;
    // An unattended production run must not wait on a message box.
    if (!gf_productionMode())
      setup.programUpdate.messageBox = [](std::string_view text, std::string_view title) {
        ui::messageBox(gf_mainWindow(), text, title, ui::MB_OK | ui::MB_ICONEXCLAMATION);
      };
    // Returns whatever gf_checkForUpdates reports, unchanged.
    return gf_checkForUpdates(setup);
  };
  s.readDbase = [] {
    // The data libraries are initialised before the dbase is read from the input folder.
    gf_initDataLibraries();
    return gf_readDbase(g_inputFolder);
  };
  s.readAirports = []() -> std::optional<std::string> {
    // The airports neighbours are reinstalled before the read, so the airports code sees this
    // file's closest-stand and park-airport functions.
    lf_installAirportsNeighbours();
    auto result = gf_readAirports();
    // The read returns a variant whose string alternative is the error text; any other alternative
    // counts as success and yields nullopt.
    if (const auto* error = std::get_if<std::string>(&result)) return *error;
    return std::nullopt;
  };
  s.findAirport = [](IcaoCode code) { return lf_airportRef(gf_findAirport(code)); };
  s.findClosestAirport = [](const UserAcPosition& user) {
    return lf_airportRef(gf_findClosestAirport(Lalo{user.latitude, user.longitude}));
  };
  s.readRTLicenseOrToken = [] { gf_readRTLicenseOrToken(); };

  s.initOptionControls = [] { lf_initOptionControls(); };
  s.initTimeShiftControls = [] { lf_initTimeShiftControls(); };
  s.enableScanControls = [](bool enabled) {
    // Enabling goes through lf_reenableScanControls; disabling greys out only the automatic,
    // package-selector and prioritize controls.
    if (enabled) {
      lf_reenableScanControls();
      return;
    }
    lf_enable(LIG_AUTOMATIC.window, false);
    lf_enable(AI_PACKAGE_SELECTOR.window, false);
    lf_enable(LIG_PRIORITIZE.window, false);
  };
  s.enableRtChoice = [](bool enabled) { lf_enable(RT_CHOISE.window, enabled); };
  s.enableBlockField = [](bool enabled) { lf_enable(AIRCRAFT_SELECTOR.window, enabled); };
  s.messageBox = [](std::string_view text, unsigned type) {
    return ui::messageBox(gf_mainWindow(), text, "JORV", type);
  };
  s.pickFolder = [](const std::filesystem::path& initial) { return gf_pickFolder(gf_mainWindow(), initial); };
  s.setDestination = [](const AirportRef& a) {
    // The code's text is copied into a std::string for the destination call, and the reference is
    // turned into a full record with lf_airport.
    gf_setDestination(std::string(a.code.text()), lf_airport(a));
  };
  s.applyRangeMode = [] { gf_applyRangeMode(); };
  s.enableTimeShiftControls = [](bool enabled) { gf_enableTimeShiftControls(enabled); };
  // A shift of 0 with both flags false puts the time shift back to none.
  s.resetTimeShift = [] { gf_applyTimeShift(0, false, false); };
  s.followSimTime = [] { gf_followSimTime(); };
  s.autoRange = [] { gf_autoRange(); };
  s.setAircraftList = [](std::vector<std::string> entries) { gf_setAircraftList(std::move(entries)); };

  s.scanLiveries = [] { gf_scanLiveries(); };
  s.processScannedLiveries = [] { gf_processScannedLiveries(); };
  s.logLiveryMatchingSummary = [] { gf_logLiveryMatchingSummary(); };
  s.logUnmatchedLiveries = [] { gf_logUnmatchedLiveries(); };
  // The refused liveries stay out of the match for the whole process, restarts and days included.
  s.clearFailedLiveries = [] {};
  // Only the unmatched list is cleared; the failed list is left alone, as noted above.
  s.clearNoMatchList = [] { g_unmatchedLiveries.clear(); };

  s.initTrafficEngine = [] {
    // The engine hooks are reinstalled before initialisation, so the engine starts with this
    // file's hooks.
    lf_installEngineHooks();
    gf_initTrafficEngine();
  };
  s.clearTrafficEngine = [] { gf_clearTrafficEngine(); };
  s.handleAddingStack = [](std::int32_t ticks) { lf_handleAddingStack(ticks); };
  s.flyOnUnseen = [](std::int32_t ticks) { lf_flyOnUnseen(ticks); };
  // The same routine as flyOnUnseen, given a reason for the stall case.
  s.flyThroughStall = [](std::int32_t ticks) { lf_flyOnUnseen(ticks, kAfterStallWhy); };
  s.processDelayedSimCommands = [] { gf_processDelayedSimCommands(); };
  s.publishUserAcPosition = [](const UserAcPosition& position) { gf_publishUserAcPosition(position); };
  s.flightPlanFolder = [] { return gf_flightPlanFolder(); };
  s.ensureFlightPlanFolder = [] { return gf_ensureFlightPlanFolder(); };
  s.removeFlightPlanFolder = [] { gf_removeFlightPlanFolder(); };
  s.setParkedNavLights = [](bool on) { gf_setParkedNavLights(on); };
  s.postAircraftCounts = [] { gf_postAircraftCounts(); };
  s.runDueParkedAcAction = [] { gf_runDueParkedAcAction(); };
  s.matchQueuedStandOption = [] { gf_matchQueuedStandOption(); };
  // The stand count is widened to a signed 64-bit value.
  s.standCount = [] { return static_cast<std::int64_t>(g_stands.size()); };
  s.setStaticTargetCount = [] {
    const auto snapshot = g_parameterSnapshot.load();
    // The snapshot's parking percentage is converted to double and passed with its parking
    // selection limit.
    return gf_setStaticTargetCount({static_cast<double>(snapshot->parkingPercentage), snapshot->maxParkSel});
  };
  s.enforceMaxParked = [](std::int32_t extra) { gf_enforceMaxParked(extra); };
  s.liveAircraftInSim = [] { return gf_liveAircraftInSim(); };
  s.removeFurthestLive = [](double distanceNm) { return lf_isThisTheFurthestLive(distanceNm); };
  s.removeAllStatic = [] { gf_removeAllStatic(); };
  s.liveAcDescriptions = [] { return gf_liveAcDescriptions(); };
  s.checkLiveWithParkedCollisions = [] { gf_checkLiveWithParkedCollisions(); };
  s.removeBlockedAc = [] { gf_removeBlockedAc(); };
  s.removeLiveAircraftCategory = [](std::int32_t category) {
    // The worker's integer is cast straight to AcCategory, so it has to hold one of that enum's
    // values.
    gf_removeLiveAircraftCategory(static_cast<AcCategory>(category));
  };
  s.removeStaticAircraftCategory = [] { gf_removeStaticAircraftCategory(); };
  s.clearUserDestGate = [](const std::string& stand) { gf_clearUserDestGate(stand); };
  s.removeTCASCoverageAcs = [] { gf_removeTCASCoverageAcs(); };
  s.checkForAllGndIfParkedVersionExistsAndRemove = [] { gf_checkForAllGndIfParkedVersionExistsAndRemove(); };
  s.handleParkingRequests = [] {
    // A population or adjustment waiting for its parked answer or searching its stands is not
    // the end of the generation.
    if (!gf_parkedWaitPending() && !gf_parkingSearchPending()) gf_handleParkingRequests();
  };
  s.writeActiveAcFile = [] { gf_writeActiveAcFile(); };
  s.removeAllStaticAndLiveAtAirport = [] { lf_removeAllStaticAndLiveAtAirport(); };
  s.clearPerRunNames = [] { g_ghostCallsigns.clear(); };

  s.readMyParkAirportsFile = [] { gf_readMyParkAirportsFile(); };
  s.saveMyParkAirportsFile = [] { gf_saveMyParkAirportsFile(); };
  s.hasAirportData = [](IcaoCode code) { return gf_hasAirportData(code); };
  s.setupParkAirport = [] { gf_setupParkAirport(); };
  s.checkParkedAcUserCollisions = [] { gf_checkLiveAcUserCollisions(); };
  s.getUserStand = [] { return gf_getUserStand(); };
  // Reports the generation flag that adjustParking sets; the parking step clears it once the hits
  // are placed.
  s.standSearchRunning = [] { return g_parkingGenerating.load(); };
  // Unlike the engine hook, this counts every stored hit, even while a search is still running.
  s.standSearchHits = [] { return static_cast<std::uint64_t>(g_standSearchHits.size()); };
  s.adjustParking = [](bool flush) {
    // The stand search runs: the parking step unlocks the parking controls once its hits are placed.
    g_parkingGenerating = true;
    lf_noteParkedListUse();
    gf_adjustParking(flush);
  };
  s.resumeParkedWait = [] { return gf_resumeParkedWait(); };
  // Each step gets the current table's clock and the 3 ms slice, and hands back what
  // gf_stepParkingSearch reports.
  s.stepStandSearch = [] { return gf_stepParkingSearch(gf_workerSeams().steadyNanos, kStandSearchSliceNanos); };
  s.pollRunwayRead = [] { return gf_pollRunwayFacilities(); };
  s.parkAirportHasStands = [] { return !g_stands.empty(); };
  s.clearStandSearchHits = [] { gf_clearStandSearchHits(); };
  s.resetParkAirport = [] { gf_resetParkAirport(); };
  s.disableParkingControls = [] { gf_disableParkingControls(); };
  s.resetParkedTraffic = [] { gf_resetParkedTraffic(); };

  s.scanAirports = [] { gf_scanAirports(); };

  s.initSimClient = [] {
    // The feed, link and parking hooks are reinstalled before the client starts, so its first
    // callbacks reach this file's functions.
    lf_installFeedNeighbours();
    lf_installSimLinkHooks();
    lf_installParkingHooks();
    gf_initSimClient();
  };
  // The client body gets the thread's stop token.
  s.simClientBody = [](std::stop_token token) { SimClient(std::move(token)); };
  s.resetSimClient = [] { gf_resetSimClient(); };
  s.getUserAcPosition = [] { return gf_getUserAcPosition(); };
  s.clearAiPoseMaps = [] { gf_clearAiPoseMaps(); };

  s.startRTAppServer = [](const std::string& port) { g_rtAppServer.start(port); };
  s.closeRTAppServer = [] { g_rtAppServer.close(); };
  s.dropRTAppClient = [] { g_rtAppServer.dropClient(); };
  s.rtAppHandshake = [](const std::function<void(const std::string&)>& processVersion) {
    return gf_rtAppHandshake(g_rtAppServer, processVersion);
  };
  s.resetRTAppReaders = [] {
    g_rtAppWeatherReader.resetReceivedLineState();
    g_rtAppWeatherReader.stopFlag = 0;  // the traffic reader's reset clears its own
    g_rtAppTrafficReader.reset();
  };
  s.sendUserPositionToRTApp = [] {
    // Always returns true, whatever the send did.
    gf_sendUserPositionToRTApp();
    return true;
  };
  s.rtAppSeatHeld = [] { return g_rtAppServer.watchClient(); };
  s.sendTimeOffsetToRTApp = [] { gf_sendSimTimeToRTApp(); };
  // The bodies keep a stop that came before the thread ran; resetRTAppReaders clears it for a new run.
  s.rtAppWeatherReader = [](std::stop_token) { gf_weatherReader(kRTAppWeatherPort); };
  s.rtAppTrafficReader = [](std::stop_token) { gf_trafficReader(kRTAppTrafficPort); };
  s.stopRTAppReaders = [] {
    // Both readers are asked to stop; the readers themselves decide when to exit.
    g_rtAppWeatherReader.requestStop();
    g_rtAppTrafficReader.requestStop();
  };
  s.setRTAppQueryCentre = [](const Lalo& centre) { g_rtAppTrafficReader.setQueryCentre(centre); };
  s.rtAppBufferTrafficReceived = [] { return g_rtAppTrafficReader.bufferReceived.load(); };
  s.requestParkedTraffic = [] { gf_requestParkedTraffic(); };
  s.parkedTrafficReceived = [] { return g_rtAppTrafficReader.parkedReceived.load(); };
  s.waitForFirstTraffic = [] { gf_waitForFirstTraffic(); };

  s.updateQueryBox = [] { g_rtApiTrafficClient.updateQueryBox(); };
  s.setRTDirectQueryCentre = [](const Lalo& centre) { g_rtApiTrafficClient.setQueryCentre(centre); };
  s.holdRTAPICooldown = [] { gf_holdRTAPICooldown(); };
  s.persistRTAPICooldown = [] { gf_persistRTAPICooldown(); };
  s.authenticate = [] { gf_authenticater(); };
  s.isAuthenticated = [] { return g_rtApiSession.isAuthenticated(); };
  s.deauthenticate = [] { deauthenticate(); };
  s.rtDirectWeatherReader = [](std::stop_token) { gf_RTAPIWeatherReader(); };
  s.rtDirectTrafficReader = [](std::stop_token) { gf_RTAPITrafficReader(); };
  s.stopRTDirectReaders = [] { gf_stopRTAPIReaders(); };
  s.rtDirectFirstTrafficAnswer = [] { return g_rtApiTrafficClient.answersReceived.load() > 0; };
  s.resetRTDirectClients = [] {
    // Each client resets its connection first and then its restart state.
    g_rtApiTrafficClient.resetConnection();
    g_rtApiTrafficClient.resetForRestart();
    g_rtApiMetarClient.resetConnection();
    g_rtApiMetarClient.resetForRestart();
  };

  s.weatherReceiving = [] {
    // The direct feed counts weather as live for 120 s after its last valid QNH, the app for 90 s
    // after its last METAR. For example, a reading at 10 s checked at 100 s is 90 s old and passes
    // both, but checked at 101 s only the direct path passes. A stamp of 0 means nothing arrived
    // yet, and a stamp later than now is rejected.
    const std::int64_t now = lf_steadyNanos();
    if (gf_isRtDirect()) {
      const std::int64_t last = g_rtApiMetarClient.qnhValidTime.load();
      return last != 0 && now >= last && now - last <= 120'000'000'000;
    }
    const std::int64_t last = g_rtAppWeatherReader.lastMetarTime.load();
    return last != 0 && now >= last && now - last <= 90'000'000'000;
  };
  s.trafficReceiving = [] {
    // The exchange resets the direct counter to 0, so each call reports only traffic received
    // since the previous call.
    if (gf_isRtDirect()) return g_rtApiTrafficClient.receivedCount.exchange(0) > 0;
    const std::uint32_t count = g_rtAppTrafficReader.datagramCount.load();
    // The app path compares the datagram count with the count seen last time and stores the new
    // one: seen 5 and now 7 gives true and then seen 7, and a second call at 7 gives false.
    const bool changed = count != g_rtAppTrafficReader.countSeen;
    g_rtAppTrafficReader.countSeen = count;
    return changed;
  };

  return s;
}

const WorkerSeams& gf_workerSeams() {
  // The table is built on the first call under the mutex, so two threads asking at once still get
  // a single table.
  std::lock_guard lock(g_seamsMutex);
  if (!g_seams) g_seams = std::make_shared<const WorkerSeams>(gf_programWorkerSeams());
  return *g_seams;
}

void gf_setWorkerSeams(WorkerSeams seams) {
  std::lock_guard lock(g_seamsMutex);
  // Swaps in a caller-built table; calls that go through gf_workerSeams afterwards use it.
  g_seams = std::make_shared<const WorkerSeams>(std::move(seams));
}

void gf_resetWorkerSeams() {
  {
    std::lock_guard lock(g_seamsMutex);
    // Only the pointer is cleared under the lock, and the next gf_workerSeams call builds the
    // default table again.
    g_seams.reset();
  }
  // An empty reference keeps the default IATA value with no list lookup, which leaves no park
  // airport.
  gf_setParkAirport(AirportRef{});
  gf_publishUserAcPosition(UserAcPosition{});
  gf_resetMissingLogged();
}
