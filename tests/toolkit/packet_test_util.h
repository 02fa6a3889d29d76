// Helpers shared by the packet codec tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace packet_test {

using Bytes = std::vector<std::uint8_t>;

// "EA 00 02" -> {0xEA, 0x00, 0x02}
inline Bytes hex(std::string_view text) {
  Bytes out;
  std::string digits;
  for (char c : text) {
    if (c == ' ') continue;
    digits += c;
    if (digits.size() == 2) {
      out.push_back(static_cast<std::uint8_t>(std::strtoul(digits.c_str(), nullptr, 16)));
      digits.clear();
    }
  }
  return out;
}

inline Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Feeds the stream cut once at every position (and once byte by byte) into a
// fresh parser each time; check(parts) receives what that parser delivered.
template <class Item = Bytes, class MakeParser, class Feed, class Check>
void for_every_cut(const Bytes& stream, MakeParser make, Feed feed, Check check) {
  for (std::size_t cut = 0; cut <= stream.size() + 1; ++cut) {
    auto parser = make();
    std::vector<Item> got;
    if (cut <= stream.size()) {
      feed(parser, stream.data(), cut, &got);
      feed(parser, stream.data() + cut, stream.size() - cut, &got);
    } else {
      for (std::size_t i = 0; i < stream.size(); ++i) feed(parser, stream.data() + i, 1, &got);
    }
    check(got, cut);
  }
}

}  // namespace packet_test
