/*
 * Turns one add-on airport source into files for the scan: a streamed package or a .bgl file
 * yields an ICAO code, and for a code covered this week an archive link <ICAO>.txt is tried first,
 * then stands read from the simulator's facility data or from the .bgl file's airport records,
 * written as <ICAO>.xml. Every file written is noted in g_scanFolderFiles, whose set sizes
 * gf_postScanFileCounts posts instead of listing the folders. When a read fails inside a
 * transaction, gf_keepPreviousStandFile brings back the previous scan's files only if this scan
 * wrote neither of them. Problems become scan messages, but lf_ensureFolder throws
 * filesystem_error.
 */
#include "airportscan/airport_processing.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <variant>

#include "airportscan/archive_links.h"
#include "airportscan/bgl_airport.h"
#include "airportscan/scan_state.h"
#include "airportscan/scan_transaction.h"
#include "appbase/gui.h"
#include "config/program_folders.h"
#include "config/sim_choice.h"
#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "core/text_file.h"
#include "parking/apf_file.h"
#include "parking/archive_paths.h"
#include "refdata/airports.h"
#include "refdata/weekly_traffic.h"
#include "simlink/facility_reader.h"

namespace fs = std::filesystem;

namespace {

// The files this scan put into my_simaddon and my_thirdparty (see gf_postScanFileCounts).
void lf_noteScanFile(const fs::path& file) {
  // Set 0 is my_simaddon and set 1 is everything else. The test compares path elements rather than
  // resolved folders, so the file must be built from g_mySimaddonFolder itself, as
  // gf_scanTargetFolder does. Sets are keyed by file name, so an airport written twice counts
  // once.
  g_scanFolderFiles[file.parent_path() == g_mySimaddonFolder ? 0 : 1].insert(gf_pathToUtf8(file.filename()));
}

// Known airports whether covered this week or not: one that is not needs no look into its file.
const AirportCodeTests& lf_knownCodeTests() {
  // Both tests are gf_isKnownAirport, so weekly coverage plays no part here, unlike
  // gf_coveredCodeTests, whose second test is the weekly list.
  static const AirportCodeTests tests{gf_isKnownAirport, gf_isKnownAirport};
  return tests;
}

// An existing path counts as present even when it is not a folder. create_directory makes only the
// last level, so the parent must already exist. Either error throws rather than being reported.
void lf_ensureFolder(const fs::path& folder) {
  std::error_code error;
  const bool exists = fs::exists(folder, error);
  if (error) throw fs::filesystem_error("exists", folder, error);
  if (exists) return;
  fs::create_directory(folder, error);
  if (error) throw fs::filesystem_error("create_directory", folder, error);
}

// A link text into the folder; false, with a problem line, when it could not be written.
bool lf_writeLink(const fs::path& folder, IcaoCode code, const std::string& link) {
  lf_ensureFolder(folder);
  const fs::path file = folder / gf_icaoTxtName(code);
  if (gf_writeStringToFile(link, file, true)) {
    // Only a successful write is noted, so the posted counts match the files on disk.
    lf_noteScanFile(file);
    return true;
  }
  gf_addAirportScanMessage(fmt::format("{}Writing {} did not succeed", kScanProblem, gf_escapedPath(file)));
  return false;
}

// A failed answer of the simulator and an exception of the read are both a failed read.
bool lf_readFacilityStands(IcaoCode code, BglAirport& airport, std::uint32_t& helipads) {
  const std::string text(code.text());
  try {
    return gf_readFacilityStands(text, text, "", airport, helipads);
  } catch (const std::exception& e) {
    gf_addAirportScanMessage(
        fmt::format("Reading Facilities data for {} via SimConnect failed: {}", code, gf_escapedText(e.what())));
    // The reader is closed only on the exception path; a plain false answer leaves it open.
    gf_closeParkingDataReader();
    return false;
  }
}

// The radius must be finite and positive. The heading only has to be finite; its range is not
// checked here.
bool lf_hasUsableGeometry(const Stand& stand) {
  return gf_isValidLalo(stand.position) && std::isfinite(stand.radius) && stand.radius > 0.0 &&
         std::isfinite(stand.heading);
}

// What the stand-file writer would refuse, mended or dropped here; the helipads dropped are
// counted off.
void lf_makeStandsWritable(std::vector<Stand>& stands, std::int32_t& helipadCount) {
  // usedNames spans the whole loop, so every kept name differs from every earlier one. The order
  // of the stands is kept. A name stays empty when the stand is skipped, and also when
  // lf_uniqueStandId gives none.
  std::set<std::string> usedNames;
  std::vector<Stand> kept;
  kept.reserve(stands.size());
  for (Stand& stand : stands) {
    std::optional<std::string> name;
    if (stand.name.empty())
      gf_addAirportScanMessage(fmt::format("{}stand without a name at {} (skipped)", kScanProblem, stand.position));
    else if (!lf_hasUsableGeometry(stand))
      gf_addAirportScanMessage(fmt::format("{}stand '{}' has no usable position, radius or heading (skipped)",
                                           kScanProblem, gf_escapedText(stand.name)));
    else
      name = lf_uniqueStandId(stand.name, usedNames);
    if (!name) {
      // Dropping a helipad lowers the count, never below 0, so the message in
      // lf_writeGeneratedStandFile counts only stands that are written.
      if (stand.heli && helipadCount > 0) --helipadCount;
      continue;
    }
    if (*name != stand.name)
      gf_addAirportScanMessage(fmt::format("stand '{}' appears more than once, renamed '{}'",
                                           gf_escapedText(stand.name), gf_escapedText(*name)));
    stand.name = std::move(*name);
    kept.push_back(std::move(stand));
  }
  // The moved-from stands are discarded along with the old vector.
  stands = std::move(kept);
}

// The manifest fields are set and hasManifest is true only when the source has a manifest;
// otherwise they keep their defaults.
AirportFile lf_standFileRecord(const ScenerySource& source, BglAirport& airport, StandSource from) {
  AirportFile record;
  record.icao = source.code;
  record.position = airport.position;
  record.airportName = airport.name;
  record.altitude = airport.altitude;
  record.bglPath = source.pathText;
  record.publisher = source.publisher;
  if (source.manifest) {
    record.version = source.manifest->version;
    record.manufacturer = source.manifest->manufacturer;
    record.creator = source.manifest->creator;
    record.hasManifest = true;
  }
  // The stands are moved out, which leaves airport.stands unusable after this call;
  // lf_writeGeneratedStandFile calls it after its count and sort.
  record.stands = std::move(airport.stands);
  // A parking spot of a .bgl file facing north has always been written as 360.0 (2 pi): the stand
  // record keeps headings below 2 pi, so the full turn is put back for the file alone.
  if (from == StandSource::bglRecords)
    for (Stand& stand : record.stands)
      if (!stand.heli && stand.heading == 0.0) stand.heading = geo::kTwoPi;
  return record;
}

}  // namespace

const AirportCodeTests& gf_coveredCodeTests() {
  // A known airport that also passes the weekly coverage test.
  static const AirportCodeTests tests{gf_isKnownAirport, gf_isRTWeeklyAirport};
  return tests;
}

// The start time is taken here. phase_ is a string_view, so each phase text must outlive the
// timer; every caller shown passes a literal.
BglPhaseTimer::BglPhaseTimer(fs::path file, std::string_view phase)
    : file_(std::move(file)), phase_(phase), startNs_(gf_monotonicNowNs()) {}

// Everything is swallowed, because an exception leaving a destructor while another is unwinding
// would end the program.
BglPhaseTimer::~BglPhaseTimer() {
  try {
    lf_logSlowBglProcessing(file_, startNs_, phase_);
  } catch (...) {
  }
}

const fs::path& gf_scanTargetFolder(const std::string& publisher) {
  // The match is exact: an empty or any other publisher text goes to my_thirdparty.
  return publisher == "simaddon" ? g_mySimaddonFolder : g_myThirdpartyFolder;
}

void gf_postSimaddonCount() {
  try {
    // A failed count leaves the counter as last shown.
    Gui::enqueueUpdate(gui::SetSimaddonCount{gf_countFilesInDirectory(g_mySimaddonFolder, "")});
  } catch (const std::exception&) {
  }
}

void gf_postAirportScanCounts() {
  gf_postSimaddonCount();
  try {
    Gui::enqueueUpdate(gui::SetThirdpartyCount{gf_countFilesInDirectory(g_myThirdpartyFolder, "")});
  } catch (const std::exception&) {
  }
}

void gf_postScanFileCounts() {
  // These are set sizes, so they count only files this scan wrote, each once.
  Gui::enqueueUpdate(gui::SetSimaddonCount{g_scanFolderFiles[0].size()});
  Gui::enqueueUpdate(gui::SetThirdpartyCount{g_scanFolderFiles[1].size()});
}

bool lf_linkToArchive(ScenerySource& source) {
  // An empty publisher is detected here and stored in source, so that later gf_scanTargetFolder
  // calls pick the right folder. A failed detection, or one that still leaves it empty, returns
  // false, and the airport is then generated.
  if (source.publisher.empty() && (!lf_detectPublisher(source) || source.publisher.empty())) return false;
  if (source.publisher == "simaddon") {
    const std::optional<std::string> link = lf_simaddonArchiveLink(source.code);
    // A simaddon airport needs a link that was actually written; otherwise false sends it on to be
    // generated.
    if (!link || !lf_writeLink(g_mySimaddonFolder, source.code, *link)) return false;
    gf_addAirportScanMessage(fmt::format("{} airport {} linked to {}\n", "simaddon", source.code, *link));
    return true;
  }
  const std::optional<std::string> link = lf_thirdPartyArchiveLink(source);
  if (!link) return false;
  // An empty link means none is needed: true, and nothing is written for this airport.
  if (link->empty()) return true;
  if (!lf_writeLink(g_myThirdpartyFolder, source.code, *link)) return false;
  gf_addAirportScanMessage(fmt::format("thirdparty airport {} linked to {}\n", source.code, *link));
  return true;
}

void lf_writeGeneratedStandFile(const ScenerySource& source, BglAirport& airport, std::int32_t helipadCount,
                                StandSource from) {
  const fs::path& folder = gf_scanTargetFolder(source.publisher);
  // The stands are mended before counting. Example: 12 stands with 2 helipads, one helipad without
  // a name, gives "11 positions of which 1 helipad".
  lf_makeStandsWritable(airport.stands, helipadCount);
  const std::size_t count = airport.stands.size();
  const std::string helipads =
      helipadCount < 1 ? std::string() : fmt::format(" of which {} helipad{}", helipadCount, helipadCount > 1 ? "s" : "");
  gf_addAirportScanMessage(fmt::format("Generated {}: {} position{}{}", gf_pathToUtf8(gf_icaoXmlName(source.code)),
                                       count, gf_pluralS(static_cast<std::int64_t>(count)), helipads));
  // Names are unique after lf_makeStandsWritable, so this order is total.
  std::sort(airport.stands.begin(), airport.stands.end(),
            [](const Stand& a, const Stand& b) { return a.name < b.name; });
  lf_ensureFolder(folder);
  const fs::path file = folder / gf_icaoXmlName(source.code);
  // The record takes the stands from airport.
  const AirportFile record = lf_standFileRecord(source, airport, from);
  if (gf_writeApf(record, file, ApfMode::generated, gf_isMsfs2020() ? 1 : 2, false, {})) {
    lf_noteScanFile(file);
    return;
  }
  gf_addAirportScanMessage(fmt::format("{}Writing {} did not succeed", kScanProblem, gf_escapedPath(file)));
  // A failed write restores the previous scan's files, but only when this scan has not written
  // this airport's .xml or .txt.
  gf_keepPreviousStandFile(file);
}

void gf_keepPreviousStandFile(const fs::path& standFile) {
  // Outside a scan transaction there is no backup, so nothing is done.
  if (!g_airportScanTransaction) return;
  fs::path link = standFile;
  link.replace_extension(".txt");
  // What the scan wrote for the airport decides; else all it had before comes back, link and file.
  std::error_code error;
  if (fs::exists(standFile, error) || fs::exists(link, error)) return;
  for (const fs::path& file : {standFile, link}) {
    // Each of the two files is restored on its own; a missing backup for one does not stop the
    // other.
    if (!g_airportScanTransaction->restoreFromBackup(file)) continue;
    gf_addAirportScanMessage(fmt::format("{} of the previous scan kept", gf_escapedPath(file)));
    lf_noteScanFile(file);
  }
}

void lf_processStreamedAirport(ScenerySource& source) {
  // A written link, or a link that is not needed, ends the work; only otherwise are facility
  // stands read.
  if (lf_linkToArchive(source)) return;
  BglAirport airport;
  std::uint32_t helipads = 0;
  if (lf_readFacilityStands(source.code, airport, helipads)) {
    lf_writeGeneratedStandFile(source, airport, static_cast<std::int32_t>(helipads));
    return;
  }
  const std::string line =
      fmt::format("Reading Facilities data for {} via SimConnect failed, is MSFS connected?", source.code);
  gf_log(line);
  gf_addAirportScanMessage(line);
  gf_keepPreviousStandFile(gf_scanTargetFolder(source.publisher) / gf_icaoXmlName(source.code));
  gf_updateAirportScanLog();
}

// True means the file needs no further work; false sends it to the BGL reader. unreadFile is set
// only when a covered airport's facility read fails.
bool lf_processBglViaFacilities(const fs::path& file, std::optional<fs::path>& unreadFile) {
  ScenerySource source(file);
  gf_addAirportScanMessage(fmt::format("\nFac: {}", gf_escapedPath(source.path)));
  source.manifest = gf_searchManifest(file);
  // A covered code is preferred, then any known code, so that a known airport without weekly
  // coverage still gets a message.
  std::optional<IcaoCode> code = lf_airportCodeOfSource(source, gf_coveredCodeTests());
  if (!code) code = lf_airportCodeOfSource(source, lf_knownCodeTests());
  // No code at all: the BGL reader looks at the file's own records instead.
  if (!code) return false;
  if (!gf_isRTWeeklyAirport(*code)) {
    gf_addAirportScanMessage(
        fmt::format("facilities reader: {} has no Real Traffic traffic file (this week)", *code));
    // True here skips the BGL reader too, since the airport is not covered this week.
    return true;
  }
  source.code = *code;
  if (lf_linkToArchive(source)) {
    gf_postScanFileCounts();
    return true;
  }
  // A manifest without a usable maker returns false without setting unreadFile;
  // lf_processBglAirportRecord applies the same test.
  if (source.manifest && !lf_manifestHasUsableMaker(*source.manifest)) return false;
  try {
    BglAirport airport;
    std::uint32_t helipads = 0;
    if (gf_readFacilityStands(std::string(code->text()), code->text(), "", airport, helipads)) {
      lf_writeGeneratedStandFile(source, airport, static_cast<std::int32_t>(helipads));
      gf_postScanFileCounts();
      return true;
    }
  } catch (const std::exception& e) {
    gf_addAirportScanMessage(
        fmt::format("Reading Facilites data for {} via SimConnect failed: {}", *code, gf_escapedText(e.what())));
    gf_closeParkingDataReader();
  }
  // Reached both when the read answers false and after an exception.
  const std::string line = fmt::format("Reading Facilites data for {} via SimConnect failed, is MSFS connected?", *code);
  gf_log(line);
  gf_addAirportScanMessage(line);
  gf_updateAirportScanLog();
  // The path is built the same way lf_writeGeneratedStandFile builds it, so lf_processBgl can
  // restore exactly that file.
  unreadFile = gf_scanTargetFolder(source.publisher) / gf_icaoXmlName(source.code);
  return false;
}

// The length is rounded down to whole 4-byte words: a 10-byte file gives 8 bytes. A length below 4
// or a failed tellg gives none, and a failed read clears the buffer.
std::vector<std::uint8_t> lf_readFileWords(std::istream& in) {
  std::vector<std::uint8_t> bytes;
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  if (!in || end < 4) return bytes;
  bytes.resize(static_cast<std::size_t>(end) / 4 * 4);
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) bytes.clear();
  return bytes;
}

void lf_processBGLfile(const fs::path& file) {
  // The timer's phase is updated at each step, so a slow file is logged with the step it was in.
  BglPhaseTimer timer(file, "opening");
  try {
    std::ifstream in(file, std::ios::binary);
    // An unreadable file ends quietly, still in phase "opening".
    if (!in) return;
    timer.phase("reading");
    const std::vector<std::uint8_t> bytes = lf_readFileWords(in);
    if (bytes.empty()) {
      timer.phase("empty");
      return;
    }
    timer.phase("enumerating");
    const BglRecords found = lf_enumerateBglAirportRecords(bytes);
    if (const auto* error = std::get_if<BglParseError>(&found)) {
      timer.phase("parse error");
      // Kinds 0 and 1: no BGL file of this layout, nothing to report.
      if (error->kind > 1)
        gf_logWarning(fmt::format("BGL airport section parse error at byte {} in '{}': {}", error->offset,
                                  gf_escapedPath(file), error->message));
      return;
    }
    timer.phase("processing records");
    // found holds the record list here, because the error case returned above.
    for (const BglRecordRef& record : std::get<std::vector<BglRecordRef>>(found)) {
      if (record.id != kBglAirportRecordId) continue;
      const std::optional<std::uint32_t> ident = gf_bglAirportIdent(bytes, record);
      if (!ident) {
        gf_logWarning(fmt::format("Airport record at byte {} is too small to contain an ICAO", record.offset));
        continue;
      }
      const BglIdent decoded = lf_decodeBglIdent(*ident);
      // Idents that do not decode are skipped without a message.
      if (!decoded.ok) continue;
      const IcaoCode code(decoded.text);
      if (gf_isRTWeeklyAirport(code)) lf_processBglAirportRecord(bytes, record, code, file);
    }
    timer.phase("complete");
  } catch (const std::exception& e) {
    gf_logWarning(fmt::format("Exception in lf_processBGLfile (std::ex): {} \u2014 {}", gf_escapedPath(file),
                              gf_escapedText(e.what())));
  } catch (...) {
    gf_logWarning(fmt::format("Exception in lf_processBGLfile: {}", gf_escapedPath(file)));
  }
}

// An empty stand list writes nothing here. A previous file is kept by lf_processBgl through
// unreadFile, not by this function.
void lf_processBglAirportRecord(BglBytes file, const BglRecordRef& record, IcaoCode code, const fs::path& path) {
  ScenerySource source(path);
  source.code = code;
  source.manifest = gf_searchManifest(path);
  if (lf_linkToArchive(source)) {
    gf_postScanFileCounts();
    return;
  }
  if (source.manifest && !lf_manifestHasUsableMaker(*source.manifest)) return;
  BglAirportRead read = gf_readBglAirportRecord(file, record);
  if (read.airport.stands.empty()) return;
  // The decoded code replaces whatever code the record read left in the airport.
  read.airport.code = code;
  lf_writeGeneratedStandFile(source, read.airport, static_cast<std::int32_t>(read.helipadCount),
                             StandSource::bglRecords);
  gf_postScanFileCounts();
}
