// nmea-gps, its sentences read back by a reader of the test's own: the
// checksum recomputed over the bytes between '$' and '*', the position
// turned back into degrees, the time of day from the box clock.
#include "world/nmea_gps.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <sstream>

#include "runtime/serial_bridge.h"
#include "tests/world/manual_clock.h"

namespace corvane {
namespace {

using world_test::Bench;
using world_test::Wire;

// Fields of one "$...*HH\r\n" sentence; empty when its frame or checksum is wrong.
std::vector<std::string> fields(const std::string& s) {
  if (s.size() < 6 || s[0] != '$' || s.substr(s.size() - 2) != "\r\n" || s[s.size() - 5] != '*') return {};
  const std::string body = s.substr(1, s.size() - 6);
  unsigned sum = 0;
  for (unsigned char c : body) sum ^= c;
  if (std::stoul(s.substr(s.size() - 4, 2), nullptr, 16) != sum) return {};
  std::vector<std::string> out;
  std::stringstream in(body);
  for (std::string f; std::getline(in, f, ',');) out.push_back(f);
  if (body.back() == ',') out.push_back("");
  return out;
}

// "4807.0380" + "N" back to degrees.
double degrees(const std::string& value, const std::string& hemisphere) {
  const double v = std::stod(value);
  const double d = std::floor(v / 100) + std::fmod(v, 100) / 60;
  return hemisphere == "S" || hemisphere == "W" ? -d : d;
}

// A receiver from YAML; the sentences it sent by box time `until`.
std::vector<std::string> sentences(const std::string& yaml, std::int64_t until) {
  Bench bench;
  Wire wire;
  wire.clock = &bench.clock;
  auto gps = NmeaGps(YAML::Load(yaml)).copy();
  gps->bind(bench.env());
  gps->open(SerialSettings{}, &wire);
  bench.clock.advance_to(until);
  std::vector<std::string> out;
  for (const auto& [t, s] : wire.got) out.push_back(s);
  return out;
}

TEST(NmeaGps, ChecksumsMatchPublishedSentences) {
  // The sentences every NMEA reference quotes, with their checksums.
  EXPECT_EQ(NmeaGps::sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
            "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n");
  EXPECT_EQ(NmeaGps::sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"),
            "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n");
}

TEST(NmeaGps, PositionsReadBackInEveryHemisphere) {
  struct Case {
    double lat, lon;
    const char *ns, *ew;
  };
  const Case cases[] = {
      {48.1173, 11.5167, "N", "E"},    {-33.8688, 151.2093, "S", "E"}, {40.7128, -74.006, "N", "W"},
      {-0.0001, -179.9999, "S", "W"},  {0, 0, "N", "E"},               {90, 180, "N", "E"},
      // Minutes that round up to 60 carry into the degrees.
      {48.99999999, -7.999999999, "N", "W"},
  };
  for (const Case& c : cases) {
    std::ostringstream yaml;
    yaml.precision(12);
    yaml << "{lat: " << c.lat << ", lon: " << c.lon << ", alt: 545.4, satellites: 5}";
    SCOPED_TRACE(yaml.str());
    const auto got = sentences(yaml.str(), 1000);
    ASSERT_EQ(got.size(), 2u);
    const auto gga = fields(got[0]), rmc = fields(got[1]);
    ASSERT_EQ(gga.size(), 15u) << got[0];
    ASSERT_EQ(rmc.size(), 13u) << got[1];
    EXPECT_EQ(gga[0], "GPGGA");
    EXPECT_EQ(rmc[0], "GPRMC");
    for (const auto& f : {gga, rmc}) {
      const std::size_t at = f[0] == "GPGGA" ? 2 : 3;
      EXPECT_EQ(f[at].find('.'), 4u) << f[at];      // ddmm.mmmm
      EXPECT_EQ(f[at + 2].find('.'), 5u) << f[at + 2];  // dddmm.mmmm
      EXPECT_LT(std::stod(f[at]) - std::floor(std::stod(f[at]) / 100) * 100, 60) << f[at];
      EXPECT_LT(std::stod(f[at + 2]) - std::floor(std::stod(f[at + 2]) / 100) * 100, 60) << f[at + 2];
      EXPECT_NEAR(degrees(f[at], f[at + 1]), c.lat, 2e-6);
      EXPECT_NEAR(degrees(f[at + 2], f[at + 3]), c.lon, 2e-6);
      EXPECT_EQ(f[at + 1], c.ns);
      EXPECT_EQ(f[at + 3], c.ew);
    }
    EXPECT_EQ(gga[6], "1");  // a GPS fix
    EXPECT_EQ(gga[7], "05");
    EXPECT_EQ(gga[9], "545.4");
    EXPECT_EQ(rmc[2], "A");
  }
}

TEST(NmeaGps, TimeOfDayPeriodAndNoFix) {
  // The time of day is box time from midnight, and wraps after a day.
  struct Case {
    const char* every;
    std::int64_t at_ms;
    const char* hms;
  };
  const Case times[] = {{"1s", 1000, "000001.00"}, {"3723s", 3723000, "010203.00"}, {"25h", 90000000, "010000.00"}};
  for (const Case& c : times) {
    const auto got = sentences(std::string("{lat: 1, lon: 2, every: ") + c.every + "}", c.at_ms);
    ASSERT_EQ(got.size(), 2u) << c.every;
    EXPECT_EQ(fields(got[0])[1], c.hms);
    EXPECT_EQ(fields(got[1])[1], c.hms);
  }
  // A pair of sentences each period, none before the first.
  EXPECT_EQ(sentences("{every: 250ms}", 249).size(), 0u);
  EXPECT_EQ(sentences("{every: 250ms}", 1000).size(), 8u);
  // No fix: quality 0, an empty position, RMC void.
  const auto none = sentences("{lat: 48, lon: 11, fix: false}", 1000);
  ASSERT_EQ(none.size(), 2u);
  const auto gga = fields(none[0]), rmc = fields(none[1]);
  ASSERT_EQ(gga.size(), 15u) << none[0];
  EXPECT_EQ(gga[2] + gga[3] + gga[4] + gga[5] + gga[9], "");
  EXPECT_EQ(gga[6], "0");
  ASSERT_EQ(rmc.size(), 13u) << none[1];
  EXPECT_EQ(rmc[2], "V");
  EXPECT_EQ(rmc[3] + rmc[4] + rmc[5] + rmc[6], "");
}

}  // namespace
}  // namespace corvane
