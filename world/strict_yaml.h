// What every strict YAML reader here shares (world files, scenarios): the
// first fault stops the read with the line it is on, and a mapping takes
// only the keys its place allows, so a typo names itself instead of being
// skipped.
#pragma once

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

namespace corvane::strict_yaml {

// Thrown at the first fault; the loader turns it into "FILE:LINE: what".
struct Fault {
  int line;
  std::string what;
};

// yaml-cpp counts lines from 0, and gives -1 where it has no place (an empty file).
inline int line_of(const YAML::Node& n) { return std::max(n.Mark().line, 0) + 1; }
[[noreturn]] inline void fail(const YAML::Node& n, std::string what) { throw Fault{line_of(n), std::move(what)}; }

// Calls `each(key, value)` or `each(key, value, key_node)` for every entry
// of mapping `n` (named `where` in messages), refusing keys not in `allowed`
// (empty: any key).
template <typename F>
void for_each_key(const YAML::Node& n, const std::string& where, const std::vector<const char*>& allowed, F each) {
  if (!n.IsMap()) fail(n, where + " wants a mapping");
  for (auto it = n.begin(); it != n.end(); ++it) {
    const std::string key = it->first.IsScalar() ? it->first.Scalar() : std::string();
    bool known = allowed.empty();
    for (const char* a : allowed) known = known || key == a;
    if (!known) {
      std::string list;
      for (const char* a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
      fail(it->first, where + ": unknown key \"" + key + "\" (known: " + list + ")");
    }
    if constexpr (std::is_invocable_v<F, const std::string&, const YAML::Node&, const YAML::Node&>)
      each(key, it->second, it->first);
    else
      each(key, it->second);
  }
}

// Bytes written as pairs of hex digits, "01 03 0a" (spaces, ':' or '-'
// between pairs), for what text cannot carry; at least one byte.
inline std::string hex_bytes(const YAML::Node& n, const std::string& what) {
  if (!n.IsScalar()) fail(n, what + " wants a text");
  std::string out;
  int half = -1;
  for (char c : n.Scalar()) {
    if (c == ' ' || c == ':' || c == '-') {
      if (half >= 0) fail(n, what + " wants pairs of hex digits such as \"01 03 0a\"");
      continue;
    }
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) fail(n, what + ": '" + c + "' is not a hex digit");
    if (half < 0) {
      half = d;
    } else {
      out.push_back(static_cast<char>(half * 16 + d));
      half = -1;
    }
  }
  if (half >= 0 || out.empty()) fail(n, what + " wants pairs of hex digits such as \"01 03 0a\"");
  return out;
}

}  // namespace corvane::strict_yaml
