/*
 * Finds and reads airport stand files. The source can be a local or redirected file, a fetched
 * archive copy, or the cache of the last fetched copy. gf_readAirportFile wraps
 * lf_readAirportFile, which picks the source, loads the XML (decrypting a fetched copy when
 * flagged), reads parameters and park positions, overlays the publisher's learned file, then
 * numbers stands and computes their mutual exclusions. A fetched read rewrites the cache in the
 * background through gf_queueSave, and every reader of the cache first waits with gf_awaitSave.
 * The wrapper removes any fetched copy, and a cache that failed to read, on every exit.
 */
#include "parking/airport_file_read.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <fstream>

#include "config/keys.h"
#include "config/options.h"
#include "config/program_folders.h"
#include "config/xml_helpers.h"
#include "config/xml_meta.h"
#include "core/background_saver.h"
#include "core/geodesy.h"
#include "core/log.h"
#include "core/text.h"
#include "core/text_file.h"
#include "core/user_exception.h"
#include "parking/apf_file.h"
#include "parking/stand_download.h"
#include "platform/ui.h"
#include "refdata/airports.h"

namespace fs = std::filesystem;

namespace {

// Any filesystem error counts as absent instead of throwing.
bool lf_exists(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

// Compares after std::tolower on each byte, so "A.XML" ends with ".xml"; a suffix longer than the
// text never matches.
bool lf_endsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                    });
}

// The first line of a redirect file names the stand file to use; it is not checked for existence.
std::optional<fs::path> lf_readRedirect(const fs::path& file) {
  TextFile text{file, {}};
  const auto read = text.readLines(4);
  // A read that yields no lines counts like an empty file: no redirect.
  const auto* lines = std::get_if<std::span<const std::string>>(&read);
  if (!lines || lines->empty()) return std::nullopt;
  std::string line = gf_trim(lines->front());
  // The line needs at least four characters and a .xml or .enc ending, case ignored: "a.XML"
  // qualifies, "readme" does not.
  if (line.size() < 4 || !(lf_endsWithNoCase(line, ".xml") || lf_endsWithNoCase(line, ".enc"))) return std::nullopt;
  // Redirects written on Windows separate their folders with '\'.
  std::replace(line.begin(), line.end(), '\\', '/');
  return fs::path(line);
}

// Parameters sit under "root" when the document has one, else at document level; a missing
// "parameters" node is appended, so callers always get a node to write into.
pugi::xml_node lf_parametersNode(pugi::xml_document& document) {
  pugi::xml_node root = document.child("root");
  pugi::xml_node top = root ? root : static_cast<pugi::xml_node>(document);
  pugi::xml_node parameters = top.child("parameters");
  return parameters ? parameters : top.append_child("parameters");
}

// Ids are 1-based vector positions, so they must be reassigned after stands are replaced; excludes
// are cleared first because the pair loop only appends to them.
void lf_numberStands(std::vector<Stand>& stands) {
  for (std::size_t i = 0; i < stands.size(); ++i) {
    stands[i].id = static_cast<std::uint32_t>(i + 1);
    stands[i].excludes.clear();
  }
  for (std::size_t i = 0; i < stands.size(); ++i) {
    for (std::size_t j = i + 1; j < stands.size(); ++j) {
      const Lalo& a = stands[i].position;
      const Lalo& b = stands[j].position;
      // Both differences are in arc minutes, the east-west one shrunk by the cosine of the mean
      // latitude. Example: centres 0.01 apart with radii 0.006 each give reach² 0.000144 against
      // 1.21 × 0.0001 = 0.000121, so each stand lists the other.
      const double dLat = (a.lat - b.lat) * 60.0;
      const double dLon = (a.lon - b.lon) * std::cos((a.lat + b.lat) / 2.0 * geo::kDegToRad) * 60.0;
      const double reach = stands[i].radius + stands[j].radius;
      // Centres closer than (r1 + r2) / 1.1: the two cannot both be used.
      if (1.21 * (dLat * dLat + dLon * dLon) < reach * reach) {
        // Each pair is visited once (j > i) and recorded on both stands by id.
        stands[i].excludes.push_back(static_cast<std::int32_t>(stands[j].id));
        stands[j].excludes.push_back(static_cast<std::int32_t>(stands[i].id));
      }
    }
  }
}

// The cache holds only fetched archive copies and records which archive path, so that nothing
// else (a user or generated file that names the same airport) is ever served for an archive path.
void lf_updateCache(pugi::xml_document& document, const fs::path& requested) {
  const std::string cache = gf_escapedPath(g_parkAirportFile);
  pugi::xml_node parameters = lf_parametersNode(document);
  // Every earlier archive-path record is removed, so the cache names at most one archive path.
  for (pugi::xml_node old; (old = parameters.find_child_by_attribute("parameter", "name", kCacheArchivePathParameter));)
    parameters.remove_child(old);
  pugi::xml_node record = parameters.append_child("parameter");
  if (!record || !gf_appendXmlAttribute(record, "name", kCacheArchivePathParameter) ||
      !gf_addXmlAttribute(record, "value", requested.generic_string())) {
    gf_logWarning(fmt::format("could not update airport cache '{}'", cache));
    return;
  }
  // The whole loaded document, new record included, becomes the cache text; if it cannot be
  // serialised the old cache file stays as it was.
  std::optional<std::string> text = gf_xmlText(document);
  if (!text) {
    gf_logWarning(fmt::format("could not update airport cache '{}'", cache));
    return;
  }
  // Written by the saver; the next read of the cache waits for it (gf_awaitSave).
  BackgroundSave save{g_parkAirportFile, std::move(*text), true, false, {}};
  // The escaped name is captured by value because the callback runs after this function has
  // returned.
  save.done = [cache](bool ok, const std::string& error) {
    if (!ok) gf_logWarning(fmt::format("could not update airport cache '{}': {}", cache, error));
  };
  gf_queueSave(std::move(save));
}

void lf_layLearnedFile(AirportFileData& data) {
  const fs::path file = lf_shortIcaoPath(data.requestedPath);
  std::optional<fs::path> learned = lf_learnedPathFor(file, data.publisher);
  // A file from elsewhere (a redirect out of the tree) learns where its publisher's files do.
  if (!learned && !file.empty())
    learned = lf_learnedPathFor(lf_learnedBasePath(data.publisher, file.filename()), data.publisher);
  // Without a learned path the stands stay as read from the stand file and learnedLoaded stays
  // false.
  if (!learned) return;
  data.learnedPath = *learned;
  gf_awaitSave(*learned);  // a visit's learning saved just before
  // A missing learned file is no error: only learnedPath is recorded.
  if (!lf_exists(*learned)) return;
  auto read = gf_readLearnedAirportFile(*learned, data.airportName, data.stands);
  if (const auto* error = std::get_if<std::string>(&read)) {
    gf_logWarning(*error);
    return;
  }
  // The learned stands replace those of the stand file outright, and quality is recomputed from
  // them, overriding any Qf parameters read earlier.
  LearnedAirportData& overlay = std::get<LearnedAirportData>(read);
  data.stands = std::move(overlay.stands);
  data.handmade = overlay.handmade;
  data.learned = overlay.settings;
  data.learnedLoaded = true;
  data.quality = gf_standFileScores(data.stands);
}

// Everything but the clean-up; fetchedCopy and fromCache tell the caller what to remove.
std::variant<AirportFileData, std::string> lf_readAirportFile(const fs::path& requested, fs::path& fetchedCopy,
                                                              bool& fromCache, const DownloadedAirportFile* fetched) {
  AirportFileData data;
  data.requestedPath = requested;
  fs::path file;
  bool encrypted = false;
  // Waits so that a cache write still under way is complete before the cache's existence and
  // identity are checked.
  gf_awaitSave(g_parkAirportFile);
  if (lf_exists(g_parkAirportFile)) {
    const std::optional<ArchiveIdentity> cached = lf_readCacheIdentity();
    const std::optional<ArchiveIdentity> wanted = lf_archiveIdentity(requested);
    // The cache is used only when it and the request resolve to the same archive identity; an
    // unreadable cache or a request with no archive identity falls through to the normal source.
    if (cached && wanted && *cached == *wanted) {
      gf_log(fmt::format("cached: '{}' is taken instead of '{}'", gf_escapedPath(g_parkAirportFile),
                         gf_escapedPath(requested)));
      file = g_parkAirportFile;
      data.source = ApfSource::cache;
      fromCache = true;
    }
  }
  // A caller's fetched copy is recorded for removal before anything can fail.
  if (fetched && fetched->fetched) fetchedCopy = fetched->localPath;  // removed whatever comes of the read
  if (!fromCache) {
    // Without a caller's download, gf_downloadAirportFile is asked; a result that was not fetched
    // means the requested path itself is read, unencrypted.
    DownloadedAirportFile download = fetched ? *fetched : gf_downloadAirportFile(requested, true);
    if (!download.error.empty()) return download.error;
    if (download.fetched) {
      fetchedCopy = download.localPath;
      file = download.localPath;
      encrypted = download.encrypted;
      data.source = ApfSource::fetched;
    } else {
      file = requested;
    }
  }
  data.loadedPath = file;

  // load_buffer_inplace leaves the document pointing into the buffer, and locals are destroyed in
  // reverse order, so the buffer is freed after the document.
  SecureBuffer buffer;  // before the document: it outlives it
  pugi::xml_document document;
  if (auto error = gf_loadApfXml(file, encrypted, buffer, document)) return *error;
  if (!gf_readXmlMeta(document, false)) return fmt::format("{}: refused to load", gf_escapedPath(requested));

  data.rtTrafficWeek = gf_getIntParameter(document, "RT_traffic_week").value_or(0);
  data.publisher = gf_readXmlParameterString(document, "publisher").value_or("");
  data.version = gf_readXmlParameterString(document, "version");
  const std::optional<std::int32_t> altitude = gf_getIntParameter(document, "altitude");
  // Altitude is the one required parameter; its absence throws, and gf_readAirportFile turns that
  // into an error string.
  if (!altitude) throw jrv::UserRelatedException(65, fmt::format("Parameter {} not found", "altitude"));
  data.altitude = *altitude;
  data.airportName = gf_readXmlParameterString(document, "airport_name").value_or("");
  gf_parseParkPositions(document, data.stands);
  const auto real = gf_getIntParameter(document, "Qf_real");
  const auto soft = gf_getIntParameter(document, "Qf_soft");
  // When only one score is present the other defaults to 0; with neither, quality keeps its
  // default.
  if (real || soft) data.quality = StandFileScores{real.value_or(0), soft.value_or(0)};

  // The learned overlay runs before numbering, so ids and exclusions cover the stands finally
  // kept.
  lf_layLearnedFile(data);
  lf_numberStands(data.stands);
  if (data.stands.empty()) gf_log("no stands found in the airport file");
  // The flush button, when its window exists, is enabled only when stands were found.
  if (FLUSH_BUTTON.window != ui::Hwnd::null) ui::enableWindow(FLUSH_BUTTON.window, !data.stands.empty());
  // Only a fetched read refreshes the cache; reads from the cache or a local file leave it
  // untouched.
  if (data.source == ApfSource::fetched) lf_updateCache(document, requested);
  return data;
}

}  // namespace

// The third-party folder is searched before the simaddon folder, and in each a usable redirect
// .txt beats the .xml; a known airport with neither falls back to a relative stock archive path.
std::optional<fs::path> gf_findAirportFile(IcaoCode code) {
  for (const fs::path& folder : {g_myThirdpartyFolder, g_mySimaddonFolder}) {
    if (auto redirect = lf_readRedirect(folder / gf_icaoTxtName(code))) return redirect;
    const fs::path xml = folder / gf_icaoXmlName(code);
    if (lf_exists(xml)) return xml;
  }
  if (gf_isKnownAirport(code)) return fs::path("archive") / "stock" / gf_icaoEncName(code);
  return std::nullopt;
}

// Unlike gf_findAirportFile, a .txt counts here by existing alone, whether or not it holds a
// usable redirect.
bool gf_hasAirportData(IcaoCode code) {
  for (const fs::path& folder : {g_myThirdpartyFolder, g_mySimaddonFolder})
    if (lf_exists(folder / gf_icaoXmlName(code)) || lf_exists(folder / gf_icaoTxtName(code))) return true;
  return gf_isKnownAirport(code);
}

// Returns an error message, or nullopt once the document is parsed.
std::optional<std::string> gf_loadApfXml(const fs::path& path, bool encrypted, SecureBuffer& buffer,
                                         pugi::xml_document& document) {
  const std::string name = gf_escapedPath(path);
  pugi::xml_parse_result parsed;
  if (encrypted) {
    EncReadResult read = gf_readEncFile(path, kApfPlainLimit);
    if (!read.ok()) return read.message();
    // The decrypted bytes move into the caller's buffer because the in-place parse keeps using
    // them.
    buffer = std::move(read.buffer());
    parsed = document.load_buffer_inplace(buffer.data(), buffer.size());
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fmt::format("{} could not be opened", name);
    parsed = document.load(in);
  }
  if (const std::string problem = gf_xmlLoadProblem(parsed, document); !problem.empty())
    return fmt::format("{} not loaded: {}", name, problem);
  return std::nullopt;
}

// Every failure (missing file, bad XML, no archive-path parameter) gives nullopt, which callers
// treat as a cache mismatch.
std::optional<ArchiveIdentity> lf_readCacheIdentity() {
  gf_awaitSave(g_parkAirportFile);
  const std::string name = gf_escapedPath(g_parkAirportFile);
  std::ifstream in(g_parkAirportFile, std::ios::binary);
  if (!in) {
    gf_log(fmt::format("{} could not be opened", name));
    return std::nullopt;
  }
  pugi::xml_document document;
  if (const std::string problem = gf_xmlLoadProblem(document.load(in), document); !problem.empty()) {
    gf_log(fmt::format("{} not loaded: {}", name, problem));
    return std::nullopt;
  }
  const std::optional<std::string> archivePath = gf_readXmlParameterString(document, kCacheArchivePathParameter);
  if (!archivePath) return std::nullopt;
  return lf_archiveIdentity(fs::path(*archivePath));
}

bool gf_parkAirportFileNeedsFetch(const fs::path& requestedPath) {
  // Only paths whose first component is "archive" can need fetching; an empty path or a local file
  // never does.
  if (requestedPath.begin() == requestedPath.end() || *requestedPath.begin() != "archive") return false;
  gf_awaitSave(g_parkAirportFile);
  if (!lf_exists(g_parkAirportFile)) return true;
  const std::optional<ArchiveIdentity> cached = lf_readCacheIdentity();
  const std::optional<ArchiveIdentity> wanted = lf_archiveIdentity(requestedPath);
  // A fetch is needed unless the cache names the very archive requested.
  return !(cached && wanted && *cached == *wanted);
}

std::variant<AirportFileData, std::string> gf_readAirportFile(const fs::path& requestedPath,
                                                              const DownloadedAirportFile* fetched) {
  // These locals are declared before cleanUp, whose references to them stay valid while its
  // destructor runs last.
  fs::path fetchedCopy;
  bool fromCache = false;
  bool succeeded = false;
  // A fetched copy never stays; a cache that failed to read is dropped so the next read fetches.
  struct CleanUp {
    const fs::path& fetched;
    const bool& cache;
    const bool& ok;
    // Runs on every exit, after the return value is built and also when an exception was caught.
    ~CleanUp() {
      std::error_code ignored;
      if (!fetched.empty()) fs::remove(fetched, ignored);
      if (cache && !ok) fs::remove(g_parkAirportFile, ignored);
    }
  } cleanUp{fetchedCopy, fromCache, succeeded};
  try {
    auto result = lf_readAirportFile(requestedPath, fetchedCopy, fromCache, fetched);
    // Set before returning, so the destructor knows whether the read produced data.
    succeeded = std::holds_alternative<AirportFileData>(result);
    return result;
  } catch (const std::exception& e) {
    return fmt::format("{}: {}", "gf_readAirportFile", e.what());
  } catch (...) {
    return fmt::format("{}: unknown exception", "gf_readAirportFile");
  }
}
