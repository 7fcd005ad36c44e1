/*
 * Tests fetching files over the fixture's local web server, whose files, behaviours and request
 * log each test sets up through server. A download goes to a .download_tmp file beside the target,
 * and the checks below require that the target is replaced only by a complete, good answer. After
 * every failure the old contents must remain and no temporary file may be left. The tests also
 * cover the size limit, slow and hanging answers, stop requests, which addresses are accepted,
 * fetching from the input folder and the trailing slash of the base address.
 */
#include <chrono>
#include <functional>

#include "tests/refdata/update_fixture.h"

namespace refdata_testing {
namespace {

using testing_support::readFile;
using testing_support::writeFile;

class DownloadTest : public UpdateFixture {
 protected:
  // kLimit is 1 << 20 = 1048576 bytes, used as the size limit in every download here.
  static constexpr std::uint64_t kLimit = 1 << 20;
  // Each call gets a fresh transfer handle, so no state carries over from one transfer to the
  // next. The address is the server's base address followed by path.
  bool download(const std::string& path, const fs::path& target) {
    CurlHandle handle = gf_newTransferHandle();
    return gf_downloadFile(handle.get(), server.baseUrl() + path, target, true, kLimit);
  }
  fs::path target() const { return dir_ / "airports.enc"; }
  fs::path temp() const { return dir_ / "airports.enc.download_tmp"; }
};

TEST_F(DownloadTest, ReplacesTheTargetWholeAndClearsAStaleTemporaryFile) {
  writeFile(target(), "old contents");
  // A temporary file left from an earlier run must not block the download and must be gone
  // afterwards.
  writeFile(temp(), "left over from a crashed run");
  const std::string body(200000, 'n');
  server.putFile("input/airports.enc", body);

  ASSERT_TRUE(download("input/airports.enc", target()));
  EXPECT_EQ(readFile(target()), body);
  EXPECT_FALSE(fs::exists(temp()));
}

TEST_F(DownloadTest, AFailedAnswerKeepsTheOldTargetAndLeavesNoTemporaryFile) {
  struct Case { const char* name; int status; bool truncated; };  // status 0: the file simply isn't there
  const Case cases[] = {
      {"not found", 0, false},
      {"server error", 500, false},
      {"forbidden", 403, false},
      {"redirect page instead of the file", 302, false},
      {"connection closed mid-body", 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(target(), "old contents");
    // Behaviours and the file are cleared each round, so one case's setup does not leak into the
    // next. With status 0 the file simply stays absent.
    server.clearBehaviours();
    server.removeFile("input/airports.enc");
    if (c.status != 0) {
      server.putFile("input/airports.enc", std::string(5000, 'x'));
      standin::WebFileBehaviour behaviour;
      behaviour.status = c.status;
      // Only 1000 of the 5000 announced bytes arrive, so the answer says 200 but is incomplete.
      if (c.truncated) behaviour.truncateAfter = 1000;
      server.setBehaviour("input/airports.enc", behaviour);
    }
    EXPECT_FALSE(download("input/airports.enc", target()));
    EXPECT_EQ(readFile(target()), "old contents");
    EXPECT_FALSE(fs::exists(temp()));
  }
}

TEST_F(DownloadTest, ATargetThatCannotBeReplacedKeepsItsContentsAndReportsWhy) {
  // A folder in the way stands for a locked target (the tests run as root, so no permission stops us).
  fs::create_directories(target() / "inside");
  server.putFile("input/airports.enc", "new");

  EXPECT_FALSE(download("input/airports.enc", target()));
  EXPECT_TRUE(fs::is_directory(target() / "inside"));
  EXPECT_FALSE(fs::exists(temp()));
  // The log line names the target so the reason for the failure can be found.
  EXPECT_TRUE(logHas("==> Could not replace downloaded file '" + target().string() + "': "));
}

TEST_F(DownloadTest, ATrickleBelowOneBytePerSecondIsAborted) {
  // Sending one byte every 4 seconds stays below one byte per second for longer than the 1-second
  // low-speed limit, so the transfer must be aborted.
  DownloadLimits limits;
  limits.lowSpeedSeconds = 1;  // the real 30 seconds, shortened
  gf_setDownloadLimits(limits);
  writeFile(target(), "old contents");
  server.putFile("input/airports.enc", std::string(100, 't'));
  standin::WebFileBehaviour trickle;
  trickle.trickleBytes = 1;
  trickle.trickleInterval = std::chrono::milliseconds(4000);
  server.setBehaviour("input/airports.enc", trickle);

  EXPECT_FALSE(download("input/airports.enc", target()));
  EXPECT_EQ(readFile(target()), "old contents");
  EXPECT_FALSE(fs::exists(temp()));
  // The server is let go so the held connection does not outlive the test.
  server.releaseHangs();
}

TEST_F(DownloadTest, AFileBeyondItsLimitStopsThereAndKeepsTheOldTarget) {
  struct Case {
    const char* name;
    std::size_t announced;
    std::size_t unannounced;
  };
  // The first case announces kLimit + 1 bytes as its length. The second announces nothing and
  // sends 256 MiB, so the limit must be enforced while the body arrives.
  const Case cases[] = {
      {"length told up front", kLimit + 1, 0},
      {"no length told, a quarter gigabyte sent", 0, std::size_t{256} << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(target(), "old contents");
    server.clearBehaviours();
    server.putFile("input/airports.enc", std::string(c.announced ? c.announced : 1000, 'h'));
    standin::WebFileBehaviour hostile;
    hostile.unannouncedBytes = c.unannounced;
    server.setBehaviour("input/airports.enc", hostile);
    EXPECT_FALSE(download("input/airports.enc", target()));
    EXPECT_EQ(readFile(target()), "old contents");
    EXPECT_FALSE(fs::exists(temp()));
    EXPECT_TRUE(logHas(
        fmt::format("==> Download of '{}input/airports.enc' stopped: larger than {} bytes", server.baseUrl(), kLimit)));
  }
  // Exactly the limit is still a file.
  server.clearBehaviours();
  server.putFile("input/airports.enc", std::string(kLimit, 'k'));
  EXPECT_TRUE(download("input/airports.enc", target()));
  EXPECT_EQ(fs::file_size(target()), kLimit);
}

// A hanging answer ends well before the stall limit once a stop is asked for, or once the server
// lets it go, even between its request and its body (the stop last: it stays asked for).
TEST_F(DownloadTest, AStopRequestAbortsARunningTransfer) {
  DownloadLimits limits;
  // Because the low-speed limit is set to 120 s, an end in under 60 s can only come from the
  // release or the stop.
  limits.lowSpeedSeconds = 120;  // far beyond what the stop may take on a busy machine
  gf_setDownloadLimits(limits);
  server.putFile("input/dbase.enc", std::string(100, 'h'));
  standin::WebFileBehaviour hang;
  hang.hang = true;
  server.setBehaviour("input/dbase.enc", hang);
  // The release case runs first: a stop, once requested, stays requested and would also end the
  // release case.
  const std::pair<const char*, std::function<void(const std::string&)>> cases[] = {
      {"the server lets it go as the request comes", [this](const std::string&) { server.releaseHangs(); }},
      {"a stop", [](const std::string&) { gf_requestStop(StopReason::SystemError, 0); }},
  };
  for (const auto& [name, onRequest] : cases) {
    server.setOnRequest(onRequest);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(download("input/dbase.enc", dir_ / "dbase.enc")) << name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << name << ": the stall limit ended it";
    EXPECT_FALSE(fs::exists(dir_ / "dbase.enc")) << name;
    EXPECT_FALSE(fs::exists(dir_ / "dbase.enc.download_tmp")) << name;
  }
  server.releaseHangs();
}

TEST_F(DownloadTest, NothingButAWebAddressIsFetched) {
  // A bare name, a file address and an empty string are all refused.
  for (const char* url : {"versions.json", "file:///etc/hostname", ""}) {
    SCOPED_TRACE(url);
    CurlHandle handle = gf_newTransferHandle();
    EXPECT_FALSE(gf_downloadFile(handle.get(), url, target(), true, kLimit));
    EXPECT_FALSE(fs::exists(target()));
  }
  // A null handle fails, and none of these attempts may reach the server.
  EXPECT_FALSE(gf_downloadFile(nullptr, server.baseUrl() + "versions.json", target(), true, kLimit));
  EXPECT_TRUE(server.requestedPaths().empty());
  // Plain http only from this machine (the stand-ins); the maker's files come over https.
  for (const char* url : {"http://example.invalid/versions.json", "http://127.0.0.1.example.invalid/versions.json",
                          "http://localhostx/versions.json"}) {
    SCOPED_TRACE(url);
    CurlHandle handle = gf_newTransferHandle();
    EXPECT_FALSE(gf_downloadFile(handle.get(), url, target(), true, kLimit));
    EXPECT_TRUE(logHas(fmt::format("Download address is not a secure web address: '{}'", url)));
  }
}

TEST_F(DownloadTest, ADataSetComesFromTheInputFolderOfTheServer) {
  server.putFile("input/wktraffic.enc", "weekly");
  fs::create_directories(dir_ / "input");
  const fs::path weekly = dir_ / "input" / "wktraffic.enc";

  // gf_downloadInputFile fetches the server's input/ folder under the given name and logs the
  // address and the target.
  ASSERT_TRUE(gf_downloadInputFile("wktraffic.enc", weekly, kLimit));
  EXPECT_EQ(readFile(weekly), "weekly");
  EXPECT_TRUE(logHas("Downloaded '" + server.baseUrl() + "input/wktraffic.enc' to '" + weekly.string() + "'"));

  // Nothing is served for dbase.enc, so the download fails and the log names the full address.
  EXPECT_FALSE(gf_downloadInputFile("dbase.enc", dir_ / "input" / "dbase.enc", kLimit));
  EXPECT_TRUE(logHas("==> Downloading '" + server.baseUrl() + "input/dbase.enc' failed!"));
}

TEST_F(DownloadTest, TheBaseUrlGetsItsTrailingSlash) {
  // A missing trailing slash is added. An empty address stays empty and gets no slash.
  gf_setMakerBaseUrl("https://example.invalid/downloads");
  EXPECT_EQ(gf_makerBaseUrl(), "https://example.invalid/downloads/");
  gf_setMakerBaseUrl("");
  EXPECT_EQ(gf_makerBaseUrl(), "");
}

}  // namespace
}  // namespace refdata_testing
