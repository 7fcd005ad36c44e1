/*
 * Tests the TCP server the app connects to, the request lines sent to it, and the parsing of its
 * version reply. The fixture starts a server on a system-chosen port before each test and closes
 * it afterwards. A fake app, which connects, reads lines and sends replies, drives the connection
 * from the client side. Some tests run the blocking calls, waitForClient and the handshake, on
 * async tasks so that a close, a stop request or a second client can end them. The tests check the
 * boolean results, connection state and log text. The free functions for error text, version
 * replies and buffer and parked boxes are checked with fixed inputs and hand-computed numbers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "feed/rt_app_requests.h"
#include "feed/rt_app_server.h"
#include "tests/feed/feed_test_support.h"

namespace {

using namespace std::chrono_literals;
using feed_test::FakeApp;
using testing::ThrowsMessage;

class RTAppServerTest : public feed_test::LoggedTest {
 protected:
  // Starting on service "0" makes the system pick a free port; a port of 0 afterwards means the
  // start did not listen.
  void SetUp() override {
    LoggedTest::SetUp();
    server.start("0");
    port = server.listeningPort().value_or(0);
    ASSERT_NE(port, 0);
  }
  void TearDown() override {
    server.close();
    LoggedTest::TearDown();
  }
  // Connects an app and accepts it.
  std::unique_ptr<FakeApp> connectApp() {
    auto app = std::make_unique<FakeApp>(port);
    EXPECT_TRUE(app->connected());
    EXPECT_TRUE(server.waitForClient());
    return app;
  }
  // A fake app stays connected until the handshake is over, a minute at most: on a busy machine
  // the handshake's settle ends well after its nominal time.
  static void stayUntil(const std::atomic<bool>& done) {
    // Polls every 10 ms and returns as soon as done is set; 6000 polls give the upper bound.
    for (int i = 0; i < 6000 && !done; ++i) std::this_thread::sleep_for(10ms);
  }
  RTAppServer server;
  std::uint16_t port = 0;
};

// The text is always the code, a space and a description; codes without one, such as 0, 5 and
// 11002, get the same fallback text.
TEST(WinsockErrorText, KnownAndUnknownCodes) {
  EXPECT_EQ(gf_winsockErrorText(10040), "10040 Messenger too long");
  EXPECT_EQ(gf_winsockErrorText(11004), "11004 No host data of that type was found");
  EXPECT_EQ(gf_winsockErrorText(5), "5 Unknown errror code");
  EXPECT_EQ(gf_winsockErrorText(11002), "11002 Unknown errror code");
  EXPECT_EQ(gf_winsockErrorText(0), "0 Unknown errror code");
}

TEST_F(RTAppServerTest, LinesGoOutWholeAndASecondWaitWhileConnectedReturnsAtOnce) {
  auto app = connectApp();
  EXPECT_TRUE(server.isConnected());
  // While a client is connected, a second wait accepts no one and returns false at once.
  EXPECT_FALSE(server.waitForClient());  // returns without accepting anyone
  EXPECT_TRUE(server.sendDataPacket("Qs999=version\r\n"));
  // A line is sent exactly as given: this one ends in "\n" alone and arrives that way.
  EXPECT_TRUE(server.sendDataPacket("Qs999=sendbuffer=5,6\n"));
  EXPECT_EQ(app->line(), "Qs999=version\r\n");
  EXPECT_EQ(app->line(), "Qs999=sendbuffer=5,6\n");
}

// With no client, a send reports failure, receive returns an empty string and draining is
// harmless.
TEST_F(RTAppServerTest, NothingIsSentOrReceivedWithoutAnApp) {
  EXPECT_FALSE(server.sendDataPacket("Qs123=1000\r\n"));
  EXPECT_EQ(server.receive(), "");
  server.drainReceiveBuffer();
  EXPECT_FALSE(server.isConnected());
}

TEST_F(RTAppServerTest, TheReplyIsReadAndARepliesBufferFullIsAnOverrun) {
  auto app = connectApp();
  app->send(R"({"version":"10.0.2","level":2})");
  EXPECT_EQ(server.receive(), R"({"version":"10.0.2","level":2})");

  // Exactly kReceiveBufferSize bytes count as an overrun: receive returns nothing and logs the
  // size.
  app->send(std::string(RTAppServer::kReceiveBufferSize, 'x'));
  // The whole 16384 bytes may arrive in pieces over loopback; wait until they are all there.
  for (int i = 0; i < 100 && net::waitReadable(server.clientSocket(), 0) == 0; ++i) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(server.receive(), "");
  EXPECT_NE(logText().find("receive: buffer overrun: 16384"), std::string::npos);
}

TEST_F(RTAppServerTest, DrainingDropsInputAndNoticesAnAppThatHasGone) {
  auto app = connectApp();
  // Input that is never read must not stop the connection from working.
  app->send("chatter the program does not read\r\n");
  std::this_thread::sleep_for(20ms);
  server.drainReceiveBuffer();
  EXPECT_TRUE(server.isConnected());
  EXPECT_TRUE(server.sendDataPacket("Qs123=5000\r\n"));
  EXPECT_EQ(app->line(), "Qs123=5000\r\n");

  // After the app closes, draining reads the end of the stream and marks the server disconnected.
  app->close();
  std::this_thread::sleep_for(20ms);
  server.drainReceiveBuffer();
  EXPECT_FALSE(server.isConnected());
  // The server still listens: the app may come back.
  auto again = connectApp();
  EXPECT_TRUE(server.isConnected());
}

// After the peer closes, a send can still succeed until the reset comes back, so up to 100 sends 5
// ms apart are tried. The first failing one must log the reset error and close the client socket.
TEST_F(RTAppServerTest, AFailedWriteClosesTheConnectionAndSaysSo) {
  auto app = connectApp();
  app->close();
  bool sent = true;
  for (int i = 0; i < 100 && sent; ++i) {
    sent = server.sendDataPacket("Qs121=0;0;0.000000;0;0;0.000000;0.000000\r\n");
    if (sent) std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(sent);
  EXPECT_FALSE(server.isConnected());
  const std::string log = logText();
  EXPECT_NE(log.find("sendDataPacket to RealTraffic failed: 10054 Connection reset by peer"), std::string::npos) << log;
  EXPECT_NE(log.find("RealTraffic client socket closed"), std::string::npos);
}

// An app that stops reading: once its socket's buffers are full a send gives up instead of
// holding the worker, and the connection is closed for the app to come back.
TEST_F(RTAppServerTest, AnAppThatStopsReadingHoldsNoSend) {
  auto app = connectApp();
  // 64 KiB per send; the fake app never reads, so the socket buffers fill up.
  const std::string line(64 * 1024, 'x');
  bool sent = true;
  int sends = 0;
  for (; sends < 2000 && sent; ++sends) sent = server.sendDataPacket(line);  // 128 MB at most
  // If every send succeeds, the message shows how many were made.
  EXPECT_FALSE(sent) << sends << " sends all taken";
  EXPECT_FALSE(server.isConnected());
  EXPECT_NE(logText().find("sendDataPacket to RealTraffic failed"), std::string::npos);
}

TEST_F(RTAppServerTest, StartFailuresNameTheirStep) {
  RTAppServer other;
  // An unknown service name fails in address lookup, and the message starts with the step's name.
  EXPECT_THAT([&] { other.start("nosuchservicexyz"); },
              ThrowsMessage<std::runtime_error>(testing::StartsWith("getaddrinfo failed with error ")));
  // The fixture's server holds this port, so the bind fails with error 10048.
  EXPECT_THAT([&] { other.start(std::to_string(port)); },  // held by the fixture's server
              ThrowsMessage<std::runtime_error>(
                  "Bind failed at port " + std::to_string(port) + " with error 10048 Address already in use"));
  // A failed start leaves the object without a listening port.
  EXPECT_FALSE(other.listeningPort());
  // After a close the same port can be taken again.
  server.close();
  // Closing the fixture's server releases the port at once, so the other server can bind it.
  other.start(std::to_string(port));
  EXPECT_EQ(other.listeningPort(), port);
  other.close();
}

TEST_F(RTAppServerTest, CloseFromAnotherThreadEndsTheWait) {
  // The wait runs on its own thread so that this thread can close the server under it.
  auto waiting = std::async(std::launch::async, [&] { return server.waitForClient(); });
  std::this_thread::sleep_for(20ms);
  server.close();
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  // A wait ended by close reports that no client was accepted.
  EXPECT_FALSE(waiting.get());
  EXPECT_FALSE(server.waitForClient());  // not listening any more
}

TEST_F(RTAppServerTest, AStopRequestEndsTheWait) {
  auto waiting = std::async(std::launch::async, [&] { return server.waitForClient(); });
  // A stop of the run wakes a blocked wait just as a close does.
  gf_requestStop(StopReason::NewSettings, 0);
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
}

// Uses the global server with the sim choice published in SetUp of this test. A stop for the user
// closing the sim must end the wait and also close the server, leaving it without a listening
// port.
TEST_F(RTAppServerTest, ClosingTheWindowClosesTheRunningProgramServer) {
  gf_publishSimChoice(SimChoice{2, 1});  // RT App
  g_rtAppServer.start("0");
  auto waiting = std::async(std::launch::async, [] { return g_rtAppServer.waitForClient(); });
  gf_requestStop(StopReason::UserClosedSim, 0);
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  EXPECT_FALSE(g_rtAppServer.listeningPort());
}

TEST_F(RTAppServerTest, TheTimeGoesOnlyToAConnectedAppAndOnlyWhenKnown) {
  g_rtAppServer.start("0");
  FakeApp app(g_rtAppServer.listeningPort().value_or(0));
  ASSERT_TRUE(g_rtAppServer.waitForClient());
  // An offset of 0 sends nothing; the only line read is the one for the second call.
  gf_sendTimeOffsetToRTApp(0);
  gf_sendTimeOffsetToRTApp(1733400000);
  // The offset goes out in milliseconds: 1733400000 s becomes 1733400000000.
  EXPECT_EQ(app.line(), "Qs123=1733400000000\r\n");
  g_rtAppServer.close();
}

// The fake app reads the request, answers, and stays connected until the handshake has returned.
// Leaving early would make the connection look stale.
TEST_F(RTAppServerTest, TheHandshakeHandsOnTheReplyOfALiveConnection) {
  std::string version;
  std::atomic<bool> handshakeDone{false};
  auto app = std::async(std::launch::async, [&] {
    FakeApp fake(port);
    const std::string request = fake.line();
    fake.send(R"({"version":"10.0.2","level":1})");
    stayUntil(handshakeDone);
    return request;
  });
  // The handshake returns true and hands the app's reply to the callback.
  EXPECT_TRUE(gf_rtAppHandshake(server, [&](const std::string& reply) { version = reply; }, 50ms));
  handshakeDone = true;
  EXPECT_EQ(app.get(), "Qs999=version\r\n");
  EXPECT_EQ(version, R"({"version":"10.0.2","level":1})");
  EXPECT_NE(logText().find("RealTraffic connected"), std::string::npos);
}

// The first app answers and disconnects before the handshake's duration ends. The handshake must
// log the connection as stale, listen again on the same port and take the reply of a later app.
TEST_F(RTAppServerTest, AStaleConnectionRestartsTheServerOnThePort) {
  std::string version;
  std::atomic<bool> handshakeDone{false};
  auto apps = std::async(std::launch::async, [&] {
    {
      FakeApp stale(port);
      stale.line();
      stale.send(R"({"version":"old","level":1})");
    }  // gone before the settle time ends
    // Asked while the stale one still held the seat, it is dropped with the others: it comes back.
    bool answered = false;
    // Keeps connecting fresh apps, up to 500 times, until the handshake is over. Ones refused
    // while the server restarts wait 10 ms, and ones that get no version request are dropped.
    for (int attempt = 0; attempt < 500 && !handshakeDone; ++attempt) {
      FakeApp fresh(port);
      if (!fresh.connected()) {
        std::this_thread::sleep_for(10ms);
        continue;
      }
      if (fresh.line() != "Qs999=version\r\n") continue;
      fresh.send(R"({"version":"new","level":2})");
      answered = true;
      // Stays connected half a second after answering, so the handshake can read the reply while
      // the app is still there.
      std::this_thread::sleep_for(500ms);
    }
    return answered;
  });
  EXPECT_TRUE(gf_rtAppHandshake(server, [&](const std::string& reply) { version = reply; }, 100ms));
  handshakeDone = true;
  EXPECT_TRUE(apps.get());
  EXPECT_EQ(version, R"({"version":"new","level":2})");
  EXPECT_NE(logText().find("RT App connection was stale, waiting for a new one ..."), std::string::npos);
}

// The first client is asked for its version but never answers. The handshake, run with two
// durations, must drop it and serve the app that connected after it.
TEST_F(RTAppServerTest, ASilentFirstClientIsDroppedAndTheAppBehindItServed) {
  FakeApp silent(port);  // connects first and never answers
  std::atomic<bool> handshakeDone{false};
  auto app = std::async(std::launch::async, [&] {
    FakeApp fake(port);
    const std::string request = fake.line();
    fake.send(R"({"version":"10.0.2","level":2})");
    stayUntil(handshakeDone);
    return request;
  });
  std::string version;
  auto handshake = std::async(std::launch::async, [&] {
    return gf_rtAppHandshake(server, [&](const std::string& reply) { version = reply; }, 50ms, 200ms);
  });
  // Guard: if the handshake is still running after 30 s, a stop request ends it, so get() cannot
  // block the test forever.
  if (handshake.wait_for(30s) != std::future_status::ready) gf_requestStop(StopReason::NewSettings, 0);
  EXPECT_TRUE(handshake.get());
  handshakeDone = true;
  EXPECT_EQ(app.get(), "Qs999=version\r\n");
  EXPECT_EQ(version, R"({"version":"10.0.2","level":2})");
  // The silent client did receive the request, read here with a 100 ms limit.
  EXPECT_EQ(silent.line(100), "Qs999=version\r\n");  // it was asked first
}

// Only a numeric level of 2 makes the professional edition; a missing level, the string "2" or the
// number 3 all count as standard. Trailing "\r\n" after the JSON is accepted.
TEST(RTAppVersion, RepliesAndEditions) {
  using Status = RTAppVersionReply::Status;
  struct Case {
    const char* reply;
    Status status;
    bool professional;
    const char* licenseText;
  };
  const Case cases[] = {
      {"", Status::Empty, false, ""},
      {"not json", Status::ParseFailed, false, ""},
      {"[1,2]", Status::NotObject, false, ""},
      {R"({"version":"10.0.2","level":2})", Status::Ok, true, "RT App prof edition: 10.0.2"},
      {R"({"version":"10.0.2","level":1})", Status::Ok, false, "RT App stnd edition: 10.0.2"},
      {R"({"version":"9.1"})", Status::Ok, false, "RT App stnd edition: 9.1"},
      {R"({"version":"9.1","level":"2"})", Status::Ok, false, "RT App stnd edition: 9.1"},
      {"{\"version\":\"9.1\",\"level\":3}\r\n", Status::Ok, false, "RT App stnd edition: 9.1"},
  };
  for (const Case& c : cases) {
    const RTAppVersionReply reply = gf_parseRTAppVersion(c.reply);
    EXPECT_EQ(reply.status, c.status) << c.reply;
    EXPECT_EQ(reply.professional, c.professional) << c.reply;
    EXPECT_EQ(reply.licenseText, c.licenseText) << c.reply;
  }
  // Input cut short sets a non-empty parse error text beside the ParseFailed status.
  EXPECT_FALSE(gf_parseRTAppVersion("{").parseError.empty());
}

TEST(RTAppRequestLines, BufferAndParkedBoxes) {
  // Without a position, the line carries no box at all.
  EXPECT_EQ(gf_rtAppBufferLine(std::nullopt, 40), "Qs999=sendbuffer=5,6\n");

  // On the equator a box is symmetric, and its east-west half width is the range in minutes.
  const std::string line = gf_rtAppBufferLine(Lalo{0.0, 10.0}, 40);
  double south = 0, west = 0, north = 0, east = 0;
  // With a position, four numbers follow in the order south, west, north, east.
  ASSERT_EQ(std::sscanf(line.c_str(), "Qs999=sendbuffer=5,6,%lf,%lf,%lf,%lf\n", &south, &west, &north, &east), 4) << line;
  EXPECT_EQ(line.back(), '\n');
  // The buffer line ends in "\n" alone, unlike the parked line's "\r\n".
  EXPECT_NE(line[line.size() - 2], '\r');
  // The half height is 40 NM converted to kilometres and then to degrees at 111.2 km each: 40 ×
  // 1.852 / 111.2 ≈ 0.666°.
  EXPECT_NEAR(south, -40 * 1.852 / 111.2, 1e-6);
  EXPECT_NEAR(north, 40 * 1.852 / 111.2, 1e-6);
  EXPECT_NEAR(west, 10.0 - 40.0 / 60.0, 1e-5);
  EXPECT_NEAR(east, 10.0 + 40.0 / 60.0, 1e-5);

  // Near the date line the box stops at it on the far side: west stays below east.
  const RTAppBox taveuni = gf_rtAppParkedBox(Lalo{-16.80, -179.98});
  // At longitude -179.98 the west edge would pass -180 and is clipped there.
  EXPECT_EQ(taveuni.west, -180.0);
  EXPECT_LT(taveuni.west, taveuni.east);
  // At longitude 179.98 the buffer box's east edge is clipped to 180.
  EXPECT_TRUE(gf_rtAppBufferLine(Lalo{-16.80, 179.98}, 40).ends_with(",180.000000\n"));

  const RTAppBox parked = gf_rtAppParkedBox(Lalo{52.308601, 4.763889});
  // The parked box is 3 NM each way: 3 × 1.852 / 111.2 ≈ 0.049964° of latitude.
  EXPECT_NEAR(parked.north - 52.308601, 0.049964, 1e-6);
  // The east-west half width, scaled by the cosine of the latitude, gives 3/60 of a degree, so the
  // box is 3 NM wide each way on the ground too.
  EXPECT_NEAR((parked.east - parked.west) / 2 * std::cos(52.308601 * geo::kDegToRad), 3.0 / 60.0, 1e-4);
  const std::string parkedLine = gf_rtAppParkedLine(Lalo{52.308601, 4.763889});
  // The first value is the south edge: 52.308601 − 0.049964 = 52.258637.
  EXPECT_TRUE(parkedLine.starts_with("Qs999=sendparked,52.258637,") && parkedLine.ends_with("\r\n")) << parkedLine;
}

}  // namespace
