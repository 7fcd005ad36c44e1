// Floods the program's RT App traffic port with made-up airborne aircraft around a point, one
// "RTTFC" a datagram and no end tags, as a hostile or broken sender on the network would; for
// measuring what the program keeps and how its real flights fare meanwhile.
//
//   jorv_rtapp_flood [--rate 35000] [--seconds 120] [--aircraft 100000] [--lat 47.4647] [--lon 8.5492]
//                    [--radius 20] [--host 127.0.0.1] [--port 49005]
//
// --rate is datagrams a second, --radius NM around --lat/--lon. The made-up aircraft take turns:
// each of --aircraft flies on its own straight line and is reported again when its turn comes;
// --aircraft 0 makes every datagram a new aircraft.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/net.h"
#include "standin/realtraffic/rt_app_peer.h"

namespace {

struct Options {
  double rate = 35'000.0;
  double seconds = 120.0;
  std::uint32_t aircraft = 100'000;
  double lat = 47.4647;
  double lon = 8.5492;
  double radiusNm = 20.0;
  std::string host = "127.0.0.1";
  std::uint16_t port = 49005;
};

Options lf_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--rate") options.rate = std::atof(value);
    else if (name == "--seconds") options.seconds = std::atof(value);
    else if (name == "--aircraft") options.aircraft = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
    else if (name == "--lat") options.lat = std::atof(value);
    else if (name == "--lon") options.lon = std::atof(value);
    else if (name == "--radius") options.radiusNm = std::atof(value);
    else if (name == "--host") options.host = value;
    else if (name == "--port") options.port = static_cast<std::uint16_t>(std::atoi(value));
    else throw std::runtime_error("unknown option " + std::string(name));
  }
  if (argc % 2 == 0) throw std::runtime_error("an option without its value");
  if (!(options.rate > 0.0) || !(options.seconds > 0.0)) throw std::runtime_error("rate and seconds must be positive");
  return options;
}

// A cheap, repeatable spread of the made-up aircraft's numbers.
double lf_unit(std::uint32_t n, std::uint32_t salt) {
  std::uint64_t x = (static_cast<std::uint64_t>(n) << 32 | salt) * 0x9E3779B97F4A7C15ull;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  return static_cast<double>(x & 0xFFFFFF) / static_cast<double>(0x1000000);
}

// Made-up aircraft n at t seconds into the flood.
std::string lf_line(const Options& options, std::uint32_t n, double t, std::int64_t start) {
  constexpr double kPi = 3.141592653589793;
  rtstandin::Flight flight;
  flight.hexid = 0x600000 + n % 0x900000;  // clear of the scenario's own addresses
  flight.callsign = "FLD" + std::to_string(n % 100000);
  flight.type = "A320";
  flight.registration = "FL-" + std::to_string(n % 100000);
  flight.airline = "FLD";
  flight.origin = "ZRH";
  flight.destination = "GVA";
  const double bearing = lf_unit(n, 1) * 2.0 * kPi;
  const double distanceNm = std::sqrt(lf_unit(n, 2)) * options.radiusNm;
  rtstandin::TrackPoint point;
  point.t = t;
  point.track = lf_unit(n, 3) * 360.0;
  point.trueHeading = point.track;
  point.gs = 180.0 + lf_unit(n, 4) * 200.0;
  point.altitude = 3000.0 + lf_unit(n, 5) * 20'000.0;
  const double flownNm = point.gs * t / 3600.0;
  const double northNm = distanceNm * std::cos(bearing) + flownNm * std::cos(point.track * kPi / 180.0);
  const double eastNm = distanceNm * std::sin(bearing) + flownNm * std::sin(point.track * kPi / 180.0);
  point.lat = options.lat + northNm / 60.0;
  point.lon = options.lon + eastNm / (60.0 * std::cos(options.lat * kPi / 180.0));
  return rtstandin::trafficLine(flight, point, start, "RTTFC");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = lf_options(argc, argv);
    const net::Socket socket = net::createUdpSocket();
    const std::int64_t start = std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
    const auto begin = std::chrono::steady_clock::now();
    std::uint64_t sent = 0;
    std::uint32_t next = 0;
    for (;;) {
      const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      if (t >= options.seconds) break;
      // Catches up with the rate in millisecond slices.
      const auto due = static_cast<std::uint64_t>(t * options.rate);
      for (; sent < due; ++sent) {
        const std::uint32_t n = options.aircraft == 0 ? next++ : next++ % options.aircraft;
        net::sendDatagram(socket, options.host, options.port, lf_line(options, n, t, start));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::cout << sent << " datagrams in " << options.seconds << " s\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "jorv_rtapp_flood: " << e.what() << "\n";
    return 2;
  }
}
