/*
 * Tests the bookkeeping for liveries the simulator refused to create, the log of flights left
 * without a match, and the exact-code airline short-name lookup. Each failure report adds its
 * title to a shared set and its airline and model to a model list, and shows a GUI message naming
 * the flight. When the set reaches its twentieth distinct title, the report logs Error 81 and
 * throws a user exception. The unmatched-flights log writes a block only when its set holds
 * entries.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "core/user_exception.h"
#include "liveries/airline_short_names.h"
#include "liveries/failed_liveries.h"
#include "tests/liveries/livery_fixture.h"

namespace {

using FailedLiveriesTest = livery_testing::LiveryTest;

// Builds a feed record head with the airline and model interned to ids, as the failure report
// takes them; the callsign is what the GUI message names.
FeedRecordHead lf_recordHead(const char* callsign, const char* airline, const char* model) {
  FeedRecordHead head;
  head.callsign = callsign;
  head.airlineId = gf_internAirlineName(airline);
  head.modelId = gf_internModelName(model);
  return head;
}

TEST_F(FailedLiveriesTest, TheTwentiethRefusedTitleStopsTheRun) {
  const auto dlh = lf_recordHead("DLH400", "DLH", "A388");
  // Nineteen distinct titles from one flight stay below the limit, so no Error 81 is logged yet.
  for (int i = 1; i <= 19; ++i) gf_reportLiveryCreateFailure(dlh, fmt::format("Title {}", i));
  // A second flight repeats "Title 19": the set keeps 19 entries and the message names this newer
  // callsign.
  gf_reportLiveryCreateFailure(lf_recordHead("DLH401", "DLH", "A388"), "Title 19");
  EXPECT_EQ(g_failedLiveryTitles.size(), 19u) << "a title refused twice counts once";
  EXPECT_TRUE(gf_isFailedLivery("Title 19"));
  EXPECT_EQ(gf_failedLiveryModelLines(), std::vector<std::string>{"  DLH A388"}) << "one line per airline and model";
  const auto updates = takeGuiUpdates();
  const auto* shown = std::get_if<gui::ShowMessage>(&updates.back());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text, "DLH401 'Title 19' could not be created by your Sim!");
  EXPECT_EQ(log().find("Error 81"), std::string::npos);

  try {
    // A new title makes the twentieth distinct entry, so this report must throw.
    gf_reportLiveryCreateFailure(lf_recordHead("BAW1", "BAW", "B77W"), "Title 20");
    FAIL() << "no exception at 20 titles";
  } catch (const jrv::UserRelatedException& e) {
    EXPECT_STREQ(e.what(), "81: There are too many liveries that could not be created!, see Log.txt");
  }
  EXPECT_NE(log().find("\n===> Error 81, There are too many liveries that could not be created!\n"), std::string::npos);
}

TEST_F(FailedLiveriesTest, UnmatchedFlightsAreLoggedOnlyWhenThereAreAny) {
  // Runs with an empty set; capturing the log afterwards lets the later comparison see only the
  // second call's output.
  gf_logUnmatchedLiveries();
  const std::string before = log();
  g_unmatchedLiveries.insert("DLH400 A388");
  gf_logUnmatchedLiveries();
  EXPECT_EQ(log().substr(before.size()), "\nNo match found for:\nDLH400 A388\n\n");
}

TEST(AirlineShortNames, ExactCodesOnly) {
  struct Case {
    const char* code;
    const char* name;
  } cases[] = {{"DLH", "Lufthansa"}, {"AVA", "Avianca"}, {"LRC", "Avianca"}, {"NKS", "Spirit"},
               {"dlh", ""},          {"DLH ", ""},       {"ZZZ", ""},       {"", ""}};
  // Lookup is exact: lowercase, a trailing space, an unknown code and an empty code all give an
  // empty name, while two different codes may share one name.
  for (const Case& c : cases) EXPECT_EQ(lf_airlineShortName(c.code), c.name) << "'" << c.code << "'";
}

}  // namespace
