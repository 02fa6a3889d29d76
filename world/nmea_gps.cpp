/*
 * Simulates a GPS receiver on a UART that sends a GGA and an RMC sentence once per period for a
 * fixed position. The constructor and parse_change both read settings through read_key, and
 * parse_change works on a copy, so a bad change leaves the live model untouched. started schedules
 * the first report, and each report schedules the next one period later. angle formats the
 * coordinates, and sentence wraps each body with its checksum.
 */
#include "world/nmea_gps.h"

#include <cmath>
#include <cstdio>

#include "world/world_yaml.h"

namespace corvane {

using namespace world_yaml;

namespace {

// ddmm.mmmm / dddmm.mmmm and the hemisphere, written without the locale.
std::string angle(double deg, bool lat) {
  // The hemisphere comes from the sign alone, so a latitude of exactly 0 is written N and a
  // longitude of exactly 0 is written E.
  const char hemi = lat ? (deg < 0 ? 'S' : 'N') : (deg < 0 ? 'W' : 'E');
  // Rounded as a whole in 1/10000 minutes, so 59.99999 minutes carry into
  // the degrees instead of being written as 60.
  const long total = std::lround(std::fabs(deg) * 60 * 10000);
  // total counts 1/10000 minutes, which is 600000 per degree. Example: 52.5 degrees gives
  // 31500000, so whole = 52, minutes_e4 = 300000, and the text is "5230.0000".
  const long whole = total / 600000, minutes_e4 = total % 600000;
  char buf[32];
  // Latitude degrees take two digits and longitude degrees three, so a longitude of -13.25 is
  // written "01315.0000,W".
  std::snprintf(buf, sizeof buf, lat ? "%02ld%02ld.%04ld,%c" : "%03ld%02ld.%04ld,%c", whole, minutes_e4 / 10000, minutes_e4 % 10000, hemi);
  return buf;
}

}  // namespace

std::string NmeaGps::sentence(const std::string& body) {
  // The checksum is the XOR of every byte between "$" and "*". Example: the body "A" (0x41) gives
  // "*41".
  std::uint8_t sum = 0;
  for (char c : body) sum ^= static_cast<std::uint8_t>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}

// Keys not named here are ignored. This lets the "device" key of a change pass through, because
// for_each_key has already refused any key outside its list.
void NmeaGps::read_key(const std::string& key, const YAML::Node& v) {
  if (key == "lat") lat_ = number(v, key);
  else if (key == "lon") lon_ = number(v, key);
  else if (key == "alt") alt_ = number(v, key);
  else if (key == "every") every_ms_ = duration_ms(v, key);
  else if (key == "fix") fix_ = flag(v, key);
  else if (key == "satellites") satellites_ = static_cast<int>(integer(v, key, 0, 99));
}

// Ranges are checked only after every key has been read, so the order of keys in the file does not
// matter.
NmeaGps::NmeaGps(const YAML::Node& config) {
  for_each_key(config, "nmea-gps", {"lat", "lon", "alt", "every", "fix", "satellites"},
           [&](const std::string& key, const YAML::Node& v) { read_key(key, v); });
  if (lat_ < -90 || lat_ > 90 || lon_ < -180 || lon_ > 180) fail(config, "nmea-gps: lat wants -90..90 and lon -180..180");
  if (every_ms_ <= 0) fail(config, "nmea-gps: every wants a duration longer than 0");
}

void NmeaGps::started() { at(every_ms_, [this] { report(); }); }

void NmeaGps::report() {
  // now() is in ms and is reduced to seconds, then wrapped to a time of day. Example: t = 3725
  // gives "010205.00".
  const std::int64_t t = now() / 1000;
  char hms[16];
  std::snprintf(hms, sizeof hms, "%02lld%02lld%02lld.00", static_cast<long long>(t / 3600 % 24), static_cast<long long>(t / 60 % 60), static_cast<long long>(t % 60));
  // Without a fix, ",,," leaves all four fields (lat, N/S, lon, E/W) empty while the field count
  // stays the same.
  const std::string pos = fix_ ? angle(lat_, true) + "," + angle(lon_, false) : ",,,";
  char alt[32];
  std::snprintf(alt, sizeof alt, "%.1f", alt_);
  // The satellite count is padded to two digits and HDOP is fixed at 0.9. Altitude is left empty
  // when there is no fix.
  send(sentence("GPGGA," + std::string(hms) + "," + pos + "," + (fix_ ? "1" : "0") + "," + (satellites_ < 10 ? "0" : "") +
                std::to_string(satellites_) + ",0.9," + (fix_ ? alt : "") + ",M,0.0,M,,"));
  // The RMC status is A with a fix and V without one. Speed and course are zero, and the date
  // field is fixed.
  send(sentence("GPRMC," + std::string(hms) + "," + (fix_ ? "A" : "V") + "," + pos + ",0.0,0.0,010100,,,A"));
  count("sentences", 2);
  // The chain goes on from here: each report schedules the next one a full period after this one.
  after(every_ms_, [this] { report(); });
}

// Moves the receiver or takes its fix: {lat, lon, alt, fix, every}.
WorldModel::Change NmeaGps::parse_change(const YAML::Node& change, std::string* error) const {
  try {
    // The change is read into a copy. A Fault thrown by any key then leaves this model as it was,
    // and the lambda carries the copy by value.
    NmeaGps next(*this);
    for_each_key(change, "nmea-gps change", {"device", "lat", "lon", "alt", "fix", "satellites"},
             [&](const std::string& key, const YAML::Node& v) { next.read_key(key, v); });
    return [next](WorldModel& m) {
      auto& g = static_cast<NmeaGps&>(m);
      // Only position, fix and satellites are applied; the live model's period is kept.
      g.lat_ = next.lat_, g.lon_ = next.lon_, g.alt_ = next.alt_, g.fix_ = next.fix_, g.satellites_ = next.satellites_;
      g.tell("changed");
    };
  } catch (const Fault& f) {
    *error = "line " + std::to_string(f.line) + ": " + f.what;
    // An empty Change together with *error tells the caller the change did not parse.
    return {};
  }
}

}  // namespace corvane
