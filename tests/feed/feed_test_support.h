#pragma once
// A fresh log in a temporary folder and a clean stop state for each feed test, and the app's
// end of a loopback connection.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "appbase/stop_request.h"
#include "config/sim_choice.h"
#include "core/log.h"
#include "feed/traffic_records.h"
#include "platform/net.h"
#include "tests/support/test_support.h"

namespace feed_test {

// Waits for a condition that another thread brings about; false after five seconds.
inline bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// A port free at the moment of asking, picked below the range the kernel hands out to sockets
// that send unbound (32768 on): there, another test program's sender took the port between this
// probe and the reader's bind, and a datagram of the test was lost.
inline std::uint16_t freeUdpPort() {
  static std::mt19937 pick(std::random_device{}());
  for (int i = 0; i < 100; ++i) {
    const auto port = static_cast<std::uint16_t>(20000 + pick() % 12000);
    net::UdpReceiver probe;
    if (probe.open(port, 10)) return port;
  }
  net::UdpReceiver probe;
  probe.open(0, 10);
  return probe.port();
}

// Records that differ only in their feed time, one per timestamp.
inline std::vector<TrafficRecord> recordsAt(std::initializer_list<double> timestamps) {
  std::vector<TrafficRecord> records;
  for (double t : timestamps) {
    TrafficRecord record;
    record.timestamp = t;
    records.push_back(record);
  }
  return records;
}

// The app's side of the request connection.
class FakeApp {
 public:
  explicit FakeApp(std::uint16_t port) : socket_(net::connectTcp("127.0.0.1", port)), lines_(socket_) {}
  ~FakeApp() { close(); }
  bool connected() const { return socket_ != net::kInvalidSocket; }
  std::string line(int timeoutMs = 5000) {
    std::string text;
    return lines_.next(text, timeoutMs) == net::LineReceiver::Status::Line ? text : std::string("<none>");
  }
  void send(const std::string& text) { ASSERT_TRUE(net::sendAll(socket_, text)); }
  void close() {
    net::closeSocket(socket_);
    socket_ = net::kInvalidSocket;
  }

 private:
  net::Socket socket_;
  net::LineReceiver lines_;
};

class LoggedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gf_resetStopStateForTest();
    gf_openLog();
  }
  void TearDown() override {
    gf_closeLog();
    gf_resetStopStateForTest();
    gf_publishSimChoice(SimChoice{});
  }
  std::string logText() {
    gf_flushLog();
    return testing_support::readFile(dir_.path() / "Log.txt");
  }

 private:
  testing_support::TempDir dir_;
  testing_support::ScopedCurrentDir cwd_{dir_.path()};
};

}  // namespace feed_test
