/*
 * Turns RT API JSON answers into program data: METAR texts from a nearest-station answer, and
 * traffic batches and parked aircraft from objects whose members are arrays addressed by fixed
 * index. Each array is read field by field, with a default for a missing or wrongly typed value,
 * and then handed to one shared TrafficStore that accepts or refuses it. The per-record parsers
 * catch exceptions, so a bad entry drops only itself and the rest of the answer is still decoded.
 * Timestamps and hex addresses pass the two exported checks before anything reaches the store.
 */
#include "feed/rt_api_decode.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/log.h"
#include "core/text.h"
#include "feed/traffic_store.h"

// Takes either one station object or an array of them; entries that are not objects, or have no
// non-empty string METAR, are skipped, and an error comes only when none are left.
RTAPIResult<std::vector<std::string>, RTAPICheckError> gf_decodeNearestMetar(const nlohmann::json& data) {
  if (!data.is_object() && !data.is_array())
    return RTAPICheckError{"nearest metar", "response contains invalid METAR data"};
  std::vector<std::string> metars;
  auto take = [&metars](const nlohmann::json& station) {
    if (!station.is_object()) return;
    const auto metar = station.find("METAR");
    if (metar == station.end() || !metar->is_string()) return;
    const auto& text = metar->get_ref<const std::string&>();
    if (!text.empty()) metars.push_back(text);
  };
  if (data.is_object()) {
    take(data);
  } else {
    for (const auto& station : data) take(station);
  }
  if (metars.empty())
    return RTAPICheckError{"nearest metar", "response contains no METAR station with a valid METAR string"};
  return metars;
}


bool gf_rtApiTimestamp(const nlohmann::json& value, double& seconds, std::int64_t& wholeSeconds) {
  if (!value.is_number()) return false;
  // Non-numbers, NaN, infinities, zero, negatives and values of 2^63 or more are all rejected, and
  // the outputs stay as they were.
  const double v = value.get<double>();
  // 2^63: the first value that no longer fits a signed 64-bit count.
  if (!std::isfinite(v) || !(v > 0.0) || !(v < 9223372036854775808.0)) return false;
  seconds = v;
  // 1700000000.5 gives 1700000001; anything that reaches the int64 maximum is clamped to it.
  const double rounded = std::round(v);  // halves away from zero
  wholeSeconds = rounded >= 9223372036854775807.0 ? std::numeric_limits<std::int64_t>::max()
                                                   : static_cast<std::int64_t>(rounded);
  return true;
}

// Takes hex digits in either case with no prefix; the value, not the length, is bounded:
// "00ABC123" passes, while "100000000" fails at its ninth digit. Empty text fails, and address is
// written only on success.
bool gf_rtApiHexAddress(std::string_view text, std::uint32_t& address) {
  if (text.empty()) return false;
  std::uint64_t value = 0;
  for (const char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    value = value * 16 + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFull) return false;
  }
  address = static_cast<std::uint32_t>(value);
  return true;
}

namespace {

// The store keeps no state: one instance serves every thread.
const TrafficStore g_store;

// A null or other non-number gives the fallback, which lets absent fields carry a chosen default.
double lf_number(const nlohmann::json& entry, std::size_t index, double fallback) {
  const auto& value = entry[index];
  return value.is_number() ? value.get<double>() : fallback;
}

// The view points into the JSON document, so it is valid only while that document lives; a
// non-string gives an empty view.
std::string_view lf_text(const nlohmann::json& entry, std::size_t index) {
  const auto& value = entry[index];
  return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view();
}

// The squawk: a text as it stands, a whole number 0..9999 as its four digits (0 is "0000").
std::string_view lf_codeText(const nlohmann::json& value, std::array<char, 5>& digits) {
  if (value.is_string()) return value.get_ref<const std::string&>();
  if (!value.is_number()) return {};
  const double code = value.get<double>();
  if (!(code >= 0.0 && code <= 9999.0) || code != std::floor(code)) return {};
  const auto end = fmt::format_to_n(digits.data(), digits.size(), "{:04d}", static_cast<int>(code));
  return std::string_view(digits.data(), end.size);
}

}  // namespace

// Without a valid timestamp at index 10 the entry is dropped. feedTime is updated before the
// address at index 0 is checked, so an entry with a bad address still moves it.
void parseTrafficRecord(const nlohmann::json& entry, const TrafficFilterContext& context, TrafficBatch& batch,
                        std::int64_t& feedTime) {
  try {
    TrafficFields fields;
    std::int64_t whole = 0;
    if (!gf_rtApiTimestamp(entry[10], fields.timestamp, whole)) return;
    feedTime = whole;
    if (!entry[0].is_string() || !gf_rtApiHexAddress(lf_text(entry, 0), fields.hexid)) return;
    fields.lat = lf_number(entry, 1, 0.0);
    fields.lon = lf_number(entry, 2, 0.0);
    fields.altitude = lf_number(entry, 4, 0.0);
    fields.vs = lf_number(entry, 15, 0.0);
    fields.track = lf_number(entry, 3, 0.0);
    // A missing speed is unknown, not a stop: the engine works one out from the moves.
    fields.gs = lf_number(entry, 5, std::numeric_limits<double>::quiet_NaN());
    fields.trueheading = lf_number(entry, 25, 0.0);
    fields.roll = lf_number(entry, 23, 0.0);  // a missing roll reads as wings level
    // A missing true airspeed is passed as -1, apart from the 0 used for other fields.
    fields.TAS = lf_number(entry, 20, -1.0);
    fields.callsign = lf_text(entry, 13);
    fields.typeDesignator = lf_text(entry, 8);
    fields.registration = lf_text(entry, 9);
    fields.origin = lf_text(entry, 11);
    fields.destination = lf_text(entry, 12);
    fields.sourceType = lf_text(entry, 17);
    fields.emitterCategory = lf_text(entry, 28);
    fields.airlineCode = lf_text(entry, 48);
    // The buffer is declared in this scope so that codeText, which may view it, stays valid
    // through addTraffic.
    std::array<char, 5> digits{};
    fields.codeText = lf_codeText(entry[6], digits);
    // The store's answer may carry a refusal reason, an identity and a record, each independent of
    // the others.
    TrafficAddResult added = g_store.addTraffic(fields, context);
    if (!added.refusedReason.empty()) gf_logRefusedFlight(fields.hexid, added.refusedReason);
    if (added.identity) {
      // The identity sets get the address always and the callsign only when it is non-empty.
      if (!added.identity->callsign.empty()) batch.callsigns.insert(added.identity->callsign);
      batch.hexids.insert(added.identity->hexid);
    }
    if (added.record) batch.records.push_back(std::move(*added.record));
  } catch (const std::runtime_error&) {
    // the store's rejections: it decides what to log
  } catch (const std::exception& e) {
    gf_logLimited("parseTrafficRecord", fmt::format("{}: {}", "parseTrafficRecord", gf_escapedText(e.what())));
  }
}

RTAPITrafficDecoded gf_decodeTrafficResponse(const nlohmann::json& data, const TrafficFilterContext& context,
                                             TrafficBatch& batch) {
  batch.clear();
  RTAPITrafficDecoded decoded;
  // A non-object answer, or a context with no snapshot, decodes to nothing, with the batch already
  // cleared.
  if (!data.is_object() || !context.snapshot) return decoded;
  // Up to 384 records are reserved; larger answers grow past that.
  batch.records.reserve(std::min<std::size_t>(data.size(), 384));
  if (context.collectIdentity) {
    batch.callsigns.reserve(data.size());
    batch.hexids.reserve(data.size());
  }
  // nlohmann's object keeps its members sorted by name: the batch follows that order.
  for (const auto& [name, entry] : data.items()) {
    // Arrays that are too short count as skipped, and so do objects.
    if (entry.is_array() && entry.size() >= kRTAPITrafficEntrySize) {
      parseTrafficRecord(entry, context, batch, decoded.feedTime);
    } else if (entry.is_array() || entry.is_object()) {
      ++decoded.skippedEntries;  // plain values are no entries: the answer may carry counts beside the flights
    }
  }
  return decoded;
}

// The address is the member name rather than a field, and the timestamp keeps only its rounded
// whole seconds.
void parseParkedRecord(std::string_view name, const nlohmann::json& entry, std::vector<ParkedRecord>& out) {
  try {
    ParkedFields fields;
    if (!gf_rtApiHexAddress(name, fields.hexid)) return;
    double seconds = 0;
    if (!gf_rtApiTimestamp(entry[5], seconds, fields.timestamp)) return;
    fields.lat = lf_number(entry, 0, 0.0);
    fields.lon = lf_number(entry, 1, 0.0);
    fields.callsign = lf_text(entry, 6);
    fields.typeDesignator = lf_text(entry, 3);
    fields.registration = lf_text(entry, 4);
    fields.standName = lf_text(entry, 2);
    if (auto record = g_store.addParked(fields)) out.push_back(std::move(*record));
  } catch (const std::runtime_error&) {
  } catch (const std::exception& e) {
    gf_logLimited("parseParkedRecord", fmt::format("{}: {}", "parseParkedRecord", gf_escapedText(e.what())), true);
  }
}

std::vector<ParkedRecord> gf_decodeParkedResponse(const nlohmann::json& data) {
  std::vector<ParkedRecord> out;
  if (!data.is_object()) return out;
  out.reserve(data.size());
  // Arrays below the minimum size are ignored without a count.
  for (const auto& [name, entry] : data.items()) {
    if (entry.is_array() && entry.size() >= kRTAPIParkedEntryMinSize) parseParkedRecord(name, entry, out);
  }
  return out;
}
