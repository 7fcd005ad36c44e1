/*
 * Keeps the derived views of g_stands and the occupation state. The name index and the published
 * position snapshot must both be rebuilt by their callers after g_stands changes. Occupying a
 * stand sets its taken flag and blocks every valid stand it excludes. The recency test scans a
 * stand's options for a matching registration and identity within a window of slots of the day.
 * Stand numbers go through gf_standByNumber, so an invalid number yields false or no change.
 */
#include "simlink/stand_table.h"

#include <algorithm>
#include <span>

StandsByName g_standsByName;
AtomicSharedPtr<const StandPositions> g_standPositions{std::make_shared<const StandPositions>()};

// emplace does not overwrite, so when two stands share a name, the first in table order keeps the
// entry.
void gf_rebuildStandsByName() {
  g_standsByName.clear();
  g_standsByName.reserve(g_stands.size());
  for (const Stand& stand : g_stands) g_standsByName.emplace(stand.name, stand.id);
}

// Builds a fresh vector and swaps it in whole. A reader holding the previous snapshot keeps it
// intact, and a new reader sees either the old table or the new one, never a mix.
void gf_publishStandPositions() {
  auto positions = std::make_shared<StandPositions>();
  positions->reserve(g_stands.size());
  for (const Stand& stand : g_stands) positions->push_back(StandPosition{stand.name, stand.position});
  g_standPositions.store(std::move(positions));
}

// Equal numbers count as the same stand even when neither is valid. Only a's exclude list is
// searched, not b's.
bool gf_isSameOrAdjacentStand(std::int64_t a, std::int64_t b) {
  if (a == b) return true;
  const Stand* stand = gf_standByNumber(g_stands, a);
  return stand && std::find(stand->excludes.begin(), stand->excludes.end(), b) != stand->excludes.end();
}

// Exclude numbers that do not resolve are ignored. The count is taken over the whole table after
// marking; for example, with target 3 and two stands already taken, occupying a third returns
// true.
bool gf_occupyStand(std::int64_t id, std::int64_t target) {
  Stand* stand = gf_standByNumber(g_stands, id);
  if (!stand || stand->taken) return false;
  stand->taken = 1;
  for (const std::int32_t other : stand->excludes)
    if (Stand* excluded = gf_standByNumber(g_stands, other)) excluded->blocked = 1;
  const auto taken = std::count_if(g_stands.begin(), g_stands.end(), [](const Stand& s) { return s.taken != 0; });
  return taken >= target;
}

std::size_t gf_takenStandCount() {
  return static_cast<std::size_t>(
      std::count_if(g_stands.begin(), g_stands.end(), [](const Stand& stand) { return stand.taken != 0; }));
}

// A slot of 48 or more gives false.
bool gf_standOptionUsedRecently(WeekTime weekTime, std::uint32_t n, bool anyWeekday, std::int64_t standId,
                                std::string_view registration, const DbaseEntry& key) {
  const Stand* stand = gf_standByNumber(g_stands, standId);
  if (!stand || weekTime.slot >= 48) return false;
  // A look-back past the start of the day is clamped to slot 0. For example, slot 1 with n 5 gives
  // first 0.
  const std::uint32_t first = n >= weekTime.slot ? 0 : weekTime.slot - n;
  // Bits first..slot of the day.
  const std::uint64_t window = ((std::uint64_t{2} << weekTime.slot) - 1) & ~((std::uint64_t{1} << first) - 1);
  return std::any_of(stand->options.begin(), stand->options.end(), [&](const StandOption& option) {
    // An option with id 0 never matches, whatever its other fields hold.
    return option.id != 0 && (anyWeekday || option.day == weekTime.day) && option.reg == registration &&
           option.identity.airlineId == key.airlineId && option.identity.modelId == key.modelId &&
           (option.hours & window) != 0;
  });
}
