/*
 * Tests the UDP line readers: the socket base class on its own, through a subclass that records
 * each handled line, and the weather reader, through its global instance and its thread function.
 * Each test runs with the QNH, the weather reader's line state and stop flag, and the collected
 * feed reports reset in SetUp and again in TearDown. Every SetUp also installs a report sink and a
 * sending socket. Socket tests create and bind a socket, run receive on a thread, send datagrams
 * to the bound port, wait for the effects and then request a stop before joining. Thread tests
 * also check the reports, log and stderr text that the reader writes as it connects, fails,
 * retries and ends.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "feed/feed_reports.h"
#include "feed/qnh.h"
#include "feed/rt_app_socket.h"
#include "feed/rt_app_weather.h"
#include "tests/feed/feed_test_support.h"

namespace {

using feed_test::eventually;
using testing::StrEq;
using testing::ThrowsMessage;

// Records every line the base class hands over, and counts disconnects, so a test can see which
// datagrams got through and that the receive loop ended.
class RecordingSocket : public RTAppSocket {
 public:
  // Returns a copy taken under the lock, because the receive thread appends while the test thread
  // reads.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::atomic<int> disconnects{0};

 protected:
  // Reads the base class's protected line member, which holds the datagram just received.
  void handleLine() override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }
  // Called by the base class as its receive loop ends; the tests expect exactly one call per run.
  void onDisconnect() override { ++disconnects; }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A feed report as the sink received it; the sink is installed in SetUp as the first of the two
// sinks.
struct Report {
  FeedReport kind;
  std::uint32_t value;
};
std::mutex g_readerReportsMutex;
std::vector<Report> g_readerReports;
// Appends under the mutex, because reports can come from the reader thread while the test thread
// reads them.
void recordReport(FeedReport kind, std::uint32_t value) {
  std::lock_guard lock(g_readerReportsMutex);
  g_readerReports.push_back({kind, value});
}

class RTAppReaderTest : public feed_test::LoggedTest {
 protected:
  // The reader is a global shared by every test, so its received-line state and stop flag must
  // start cleared; otherwise one test's last line would count as a repeat in the next.
  void SetUp() override {
    LoggedTest::SetUp();
    g_qnh = kStandardQnh;
    g_rtAppWeatherReader.resetReceivedLineState();
    g_rtAppWeatherReader.stopFlag = 0;
    {
      std::lock_guard lock(g_readerReportsMutex);
      g_readerReports.clear();
    }
    // Only the report sink is set; the second sink stays null here.
    gf_setFeedReportSinks({recordReport, nullptr});
    sender = net::createUdpSocket();
  }
  // Removes the sink before closing the reader, so reports from a closing reader do not land in a
  // vector that the next test clears.
  void TearDown() override {
    net::closeSocket(sender);
    gf_setFeedReportSinks({});
    g_rtAppWeatherReader.close();
    g_rtAppWeatherReader.resetReceivedLineState();
    g_rtAppWeatherReader.stopFlag = 0;
    g_qnh = kStandardQnh;
    LoggedTest::TearDown();
  }
  // Asserts that the whole datagram was sent: the byte count must equal the text size, even for
  // the empty one.
  void send(std::uint16_t port, const std::string& text) {
    ASSERT_EQ(net::sendDatagram(sender, "127.0.0.1", port, text), static_cast<int>(text.size()));
  }
  std::vector<Report> reports() {
    std::lock_guard lock(g_readerReportsMutex);
    return g_readerReports;
  }
  net::Socket sender = net::kInvalidSocket;
};

TEST_F(RTAppReaderTest, RepeatsAreHandledOnceAndOversizedDatagramsAreDiscarded) {
  RecordingSocket socket;
  socket.create();
  // Before bindToPort the socket has no port to report, so boundPort is empty.
  EXPECT_FALSE(socket.boundPort()) << "made but not bound: what a sender sends now is lost";
  // Port 0 lets the system pick a free port, which boundPort then reports.
  socket.bindToPort(0);
  const std::uint16_t port = socket.boundPort().value_or(0);
  ASSERT_NE(port, 0);
  // The jthread joins when it goes out of scope; requestStop below must come first or the join
  // would wait forever.
  std::jthread receiver([&] { socket.receive(); });

  // Two equal datagrams in a row: only the first is handed to handleLine, but both are counted.
  send(port, "RTTFC_EOT");
  send(port, "RTTFC_EOT");
  send(port, std::string(RTAppSocket::kMaxDatagram + 1, 'x'));  // 16385: one too many
  send(port, std::string(20000, 'y'));                          // beyond the buffer
  send(port, std::string(RTAppSocket::kMaxDatagram, 'z'));      // 16384 fits
  send(port, "RTPARK_EOT");
  send(port, "RTTFC_EOT");
  // The empty datagram is the eighth sent, yet the count waited for is 7: an empty one is neither
  // counted nor handled.
  send(port, "");  // nothing to count
  ASSERT_TRUE(eventually([&] { return socket.datagramCount == 7; })) << socket.datagramCount;
  // Of the eight datagrams, four lines are handled: the first EOT, the 16384-byte one, the park
  // end and the later EOT.
  ASSERT_TRUE(eventually([&] { return socket.lines().size() == 4; }));
  socket.requestStop();
  receiver.join();

  const auto lines = socket.lines();
  EXPECT_EQ(lines[0], "RTTFC_EOT");
  EXPECT_EQ(lines[1], std::string(RTAppSocket::kMaxDatagram, 'z'));
  EXPECT_EQ(lines[2], "RTPARK_EOT");
  EXPECT_EQ(lines[3], "RTTFC_EOT");  // again after another datagram
  // One disconnect, made by the stop: the oversized datagrams did not end the loop.
  EXPECT_EQ(socket.disconnects, 1);
  const std::string log = logText();
  std::size_t count = 0;
  // Counts every occurrence of the discard message; exactly the two oversized datagrams, 16385 and
  // 20000 bytes, must have logged it.
  for (auto at = log.find("UDP datagram exceeds 16384 bytes; discarded"); at != std::string::npos;
       at = log.find("UDP datagram exceeds 16384 bytes; discarded", at + 1))
    ++count;
  EXPECT_EQ(count, 2u) << log;
}

// A bind failure is pinned through the traffic reader, which reports its text.
TEST_F(RTAppReaderTest, SocketMisuseThrows) {
  // The socket is never created, so both calls hit the invalid-socket check and throw instead of
  // doing any system call.
  RecordingSocket socket;
  EXPECT_THAT([&] { socket.bindToPort(0); },
              ThrowsMessage<std::runtime_error>(StrEq("bindToPort: socket_ is INVALID_SOCKET")));
  EXPECT_THAT([&] { socket.receive(); }, ThrowsMessage<std::runtime_error>(StrEq("receive: socket_ is INVALID_SOCKET")));
}

// The stop must survive in each order: asked after bind, asked before the first create, and asked
// between a first and a second create. In every case the loop must end without any datagram
// arriving.
TEST_F(RTAppReaderTest, AStopAskedForBeforeTheLoopStartsIsKept) {
  enum class StopAt { AfterBind, BeforeCreate, BeforeACreateAgain };
  for (const StopAt at : {StopAt::AfterBind, StopAt::BeforeCreate, StopAt::BeforeACreateAgain}) {
    RecordingSocket socket;
    if (at == StopAt::BeforeACreateAgain) socket.create();
    if (at != StopAt::AfterBind) socket.requestStop();
    socket.create();
    socket.bindToPort(0);
    if (at == StopAt::AfterBind) socket.requestStop();
    // The receiver is declared after the socket, so it is joined before the socket is destroyed at
    // the end of each loop pass.
    std::jthread receiver([&] { socket.receive(); });
    EXPECT_TRUE(eventually([&] { return socket.disconnects == 1; })) << static_cast<int>(at);
    socket.requestStop();  // frees a loop that lost the stop
  }
}

// A stop asked of the reader object before its thread starts must make gf_weatherReader return
// without receiving. The reader's own stop must not stop the run.
TEST_F(RTAppReaderTest, TheWeatherThreadStoppedBeforeItStartsEndsAtOnce) {
  g_rtAppWeatherReader.requestStop();
  std::atomic<bool> ended{false};
  std::jthread thread([&ended, port = feed_test::freeUdpPort()] {
    gf_weatherReader(port);
    ended = true;
  });
  EXPECT_TRUE(eventually([&] { return ended.load(); }));
  // The reader's stop is its own; the run as a whole goes on.
  EXPECT_TRUE(gf_isRunning());
  // Only if the reader did not end: stopping the run frees it, so the join cannot hang the test.
  if (!ended) gf_requestStop(StopReason::NewSettings, 0);
  thread.join();
  EXPECT_NE(logText().find("QNH Reader disconnected"), std::string::npos);
}

// handleText is called directly on the global reader, without any socket. Only the first valid QNH
// posts a report; repeats, unchanged values and bad reports leave the QNH at 1008 and are logged
// with the text that carried them.
TEST_F(RTAppReaderTest, WeatherLinesPublishTheQnhOnceAndComplainAboutBadReports) {
  RTAppWeatherReader& reader = g_rtAppWeatherReader;
  // The QNH is taken from the "Q" group of the METAR string: Q1008 gives 1008 hPa in g_qnh and in
  // the reader's lastQnh.
  reader.handleText(R"({"ICAO":"EHAM","METAR":"EHAM 051025Z 24012KT 9999 Q1008"})");
  EXPECT_EQ(g_qnh, 1008);
  EXPECT_EQ(reader.lastQnh, 1008u);
  const std::int64_t firstSeen = reader.lastMetarTime;
  EXPECT_GT(firstSeen, 0);

  // Equal METAR text with an extra key: the time seen is kept or moved on, never back.
  reader.handleText(R"({"ICAO":"EHAM","METAR":"EHAM 051025Z 24012KT 9999 Q1008","extra":1})");  // same METAR
  EXPECT_GE(reader.lastMetarTime.load(), firstSeen);
  // A different METAR is stored, but its QNH equals the last one, so no second SetQnh report is
  // posted (only one report is checked below).
  reader.handleText(R"({"METAR":"EHAM 051055Z 24013KT 9999 Q1008"})");  // new report, same QNH
  EXPECT_EQ(reader.lastMetar, "EHAM 051055Z 24013KT 9999 Q1008");
  // Q1O13 has a letter in place of a digit and is logged as an invalid QNH code.
  reader.handleText(R"({"METAR":"EHAM 051125Z 24013KT 9999 Q1O13"})");
  reader.handleText(R"({"METAR":"EHAM 051125Z 24013KT NIL"})");
  // A METAR value that is not a string is treated like a report without a QNH.
  reader.handleText(R"({"METAR":12})");
  // Junk, refused without an exception: not JSON, cut short, a value with more behind it.
  for (const char* junk : {"not json", R"({"METAR":"EHAM 051125Z Q1010")", R"({"METAR":"EHAM Q1020"}x)"})
    reader.handleText(junk);
  EXPECT_EQ(g_qnh, 1008);
  EXPECT_EQ(reader.lastMetar, "EHAM 051055Z 24013KT 9999 Q1008");

  // Of everything fed above, only the first METAR posted a report.
  const auto posted = reports();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].kind, FeedReport::SetQnh);
  EXPECT_EQ(posted[0].value, 1008u);

  const std::string log = logText();
  EXPECT_NE(log.find(R"(==> invalid QNH code: Q1O13 in {"METAR":"EHAM 051125Z 24013KT 9999 Q1O13"})"), std::string::npos)
      << log;
  EXPECT_NE(log.find(R"(no QNH {"METAR":"EHAM 051125Z 24013KT NIL"})"), std::string::npos);
  EXPECT_NE(log.find(R"(no QNH {"METAR":12})"), std::string::npos);
  // Parse errors are logged with the JSON library's own exception text followed by ", in" and the
  // input.
  EXPECT_NE(log.find("Exception [json.exception.parse_error.101] parse error at line 1, column 2: syntax error while "
                     "parsing value - invalid literal; last read: 'no', in not json"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(R"(unexpected end of input; expected '}', in {"METAR":"EHAM 051125Z Q1010")"), std::string::npos)
      << log;
  EXPECT_NE(log.find(R"(, in {"METAR":"EHAM Q1020"}x)"), std::string::npos);
}

// Runs the real thread on a free port: it reports its state, binds, publishes a QNH received over
// UDP, and on stop reports again, logs, and gives up its port.
TEST_F(RTAppReaderTest, TheWeatherThreadReceivesPublishesAndEndsOnStop) {
  const std::uint16_t port = feed_test::freeUdpPort();
  std::jthread thread([port] { gf_weatherReader(port); });
  ASSERT_TRUE(eventually([] { return g_rtAppWeatherReader.boundPort().has_value(); }));
  // The datagram is sent again on each poll until the QNH shows, so the test does not rely on one
  // datagram arriving at the right time.
  ASSERT_TRUE(eventually([&] {
    send(port, R"({"METAR":"EDDF 051020Z 27005KT CAVOK 05/01 Q1021="})");
    return g_qnh == 1021;
  }));
  // Both the run and the reader are asked to stop before the join.
  gf_requestStop(StopReason::NewSettings, 0);
  g_rtAppWeatherReader.requestStop();
  thread.join();

  // The first report is a reader state of 0 and the last a state of 2, with the QNH report in
  // between; other reports may come between these.
  const auto posted = reports();
  ASSERT_GE(posted.size(), 3u);
  EXPECT_EQ(posted.front().kind, FeedReport::SetWeatherReaderState);
  EXPECT_EQ(posted.front().value, 0u);
  EXPECT_EQ(posted[1].kind, FeedReport::SetQnh);
  EXPECT_EQ(posted[1].value, 1021u);
  EXPECT_EQ(posted.back().kind, FeedReport::SetWeatherReaderState);
  EXPECT_EQ(posted.back().value, 2u);
  const std::string log = logText();
  EXPECT_NE(log.find("QNH Reader connected"), std::string::npos);
  EXPECT_NE(log.find("QNH Reader disconnected"), std::string::npos);
  // After the thread ends, the reader holds no port.
  EXPECT_FALSE(g_rtAppWeatherReader.boundPort());
}

// Its port held by another program to the close: said on stderr and in the log once, however
// often it retries, and the run is a failed one.
TEST_F(RTAppReaderTest, TheWeatherThreadRetriesAfterASocketErrorAndGivesUpOnStop) {
  // Clears the run's down flag left by an earlier test, so the check at the end sees only this
  // thread's failure.
  gf_resetFeedReaderDown();
  net::UdpReceiver holder;  // keeps the port taken, so every bind fails
  ASSERT_TRUE(holder.open(0, 10));
  // Captures stderr from here, so the one-line complaint printed on the first failure can be
  // compared whole.
  testing::internal::CaptureStderr();
  std::jthread thread([port = holder.port()] { gf_weatherReader(port); });
  // The first failure logs "reconnecting ..."; the loop below then waits up to 10 s for
  // failedStarts to reach 3.
  ASSERT_TRUE(eventually([&] { return logText().find("reconnecting ...") != std::string::npos; }));
  // Two retries more, 2 s apart.
  for (int i = 0; i < 100 && g_rtAppWeatherReader.failedStarts.load() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_GE(g_rtAppWeatherReader.failedStarts.load(), 3u);
  // Only stopping the run ends a reader that never bound; the reader's own stop is not asked for
  // here.
  gf_requestStop(StopReason::NewSettings, 0);
  thread.join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "JORV: The QNH Reader could not receive: bind failed, error: 10048 Address already in use; retrying until "
            "it receives\n");
  // The down flag set by the failure stays set even after the stop, because the reader never
  // received.
  EXPECT_TRUE(gf_feedReaderDown()) << "still down at the close";
  const std::string log = logText();
  const std::string said = "==> gf_weatherReader exception: bind failed, error: 10048 Address already in use; "
                           "reconnecting ...";
  const auto first = log.find(said);
  EXPECT_NE(first, std::string::npos) << log;
  // Searching again from just past the first hit must find nothing: the exception is logged on the
  // first failure only.
  EXPECT_EQ(log.find(said, first + 1), std::string::npos) << "said once, not at every retry:\n" << log;
  EXPECT_NE(log.find("QNH Reader disconnected"), std::string::npos);
  gf_resetFeedReaderDown();
}

// The port freed while it retries: it binds, says so, and the run is no failed one for it.
TEST_F(RTAppReaderTest, TheWeatherThreadThatBindsAtLastIsUpAgain) {
  gf_resetFeedReaderDown();
  // Held in a unique_ptr so the port can be freed in the middle of the test by resetting it.
  auto holder = std::make_unique<net::UdpReceiver>();
  ASSERT_TRUE(holder->open(0, 10));
  const std::uint16_t port = holder->port();
  testing::internal::CaptureStderr();
  std::jthread thread([port] { gf_weatherReader(port); });
  ASSERT_TRUE(eventually([&] { return logText().find("reconnecting ...") != std::string::npos; }));
  // While the port is taken the run counts as down.
  EXPECT_TRUE(eventually([] { return gf_feedReaderDown(); }));
  // Frees the port; the next retry binds and the reader clears the down flag.
  holder.reset();
  EXPECT_TRUE(eventually([] { return g_rtAppWeatherReader.boundPort().has_value() && !gf_feedReaderDown(); }));
  gf_requestStop(StopReason::NewSettings, 0);
  g_rtAppWeatherReader.requestStop();
  thread.join();
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("JORV: The QNH Reader could not receive: "), std::string::npos) << errors;
  // Stderr carries both the failure line and the line saying the reader receives again.
  EXPECT_NE(errors.find("JORV: the RT App weather reader receives again\n"), std::string::npos) << errors;
  EXPECT_FALSE(gf_feedReaderDown()) << "a stop is no failure";
}

}  // namespace
