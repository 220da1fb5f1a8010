// What the benchmark reads from a `tarvex repo` run: its result file with
// what may change from run to run taken out, the figures of each diagram, and
// the phases of the run from the arrival times of its log lines.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvex::bench {

using Json = nlohmann::json;

namespace detail {

inline bool IsUuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = s[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (dash ? c != '-' : !hex) return false;
  }
  return true;
}

inline bool IsDiagram(const Json& j) {
  return j.is_object() && j.contains("nodes") && j["nodes"].is_array() && j.contains("edges") &&
         j["edges"].is_array();
}

// Calls f on every diagram inside j, in document order.
template <typename F>
void ForEachDiagram(Json& j, F&& f) {
  if (IsDiagram(j)) {
    f(j);
  } else if (j.is_structured()) {
    for (Json& child : j) ForEachDiagram(child, f);
  }
}

inline int64_t Number(const Json& j, const char* outer, const char* inner) {
  if (!j.is_object() || !j.contains(outer) || !j[outer].is_object()) return 0;
  const Json& o = j[outer];
  return o.contains(inner) && o[inner].is_number() ? o[inner].get<int64_t>() : 0;
}

// Drops every "color" member, writes node ids as their keys and any other
// random id as "<id>".
inline void Scrub(Json& j, const std::map<std::string, std::string>& keys) {
  if (j.is_object()) {
    j.erase("color");
    for (auto& [name, value] : j.items()) Scrub(value, keys);
  } else if (j.is_array()) {
    for (Json& item : j) Scrub(item, keys);
  } else if (j.is_string()) {
    const std::string& s = j.get_ref<const std::string&>();
    if (auto it = keys.find(s); it != keys.end()) {
      j = it->second;
    } else if (IsUuid(s)) {
      j = "<id>";
    }
  }
}

// The items of a list as a sorted list of texts.
inline std::vector<std::string> SortedTexts(const Json& list) {
  std::vector<std::string> out;
  for (const Json& item : list) out.push_back(item.dump());
  std::sort(out.begin(), out.end());
  return out;
}

// How many items of a stand in b more or less often (a multiset difference).
inline size_t Unmatched(std::vector<std::string> a, std::vector<std::string> b) {
  std::vector<std::string> onlyA, onlyB;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
  return std::max(onlyA.size(), onlyB.size());
}

}  // namespace detail

// The result file with what may change from run to run taken out: a node's id
// becomes a key made of its content hash and its position (edges name their
// ends by these keys), any other random id becomes "<id>", and colours go.
// Every other value, and the order of every list, stays.
inline Json NormalisedResult(Json result) {
  std::map<std::string, std::string> keys;
  detail::ForEachDiagram(result, [&](Json& diagram) {
    for (const Json& node : diagram["nodes"]) {
      if (!node.is_object() || !node.contains("id") || !node["id"].is_string()) continue;
      const std::string hash =
          node.contains("hash") && node["hash"].is_string() ? node["hash"].get<std::string>() : "-";
      keys[node["id"].get<std::string>()] =
          "node " + hash + " at " + std::to_string(detail::Number(node, "position", "x")) + "," +
          std::to_string(detail::Number(node, "position", "y"));
    }
  });
  detail::Scrub(result, keys);
  return result;
}

// A short fingerprint of a normalised result: FNV-1a (64 bits) of its compact
// text, as 16 hexadecimal digits.
inline std::string Digest(const Json& normalised) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : normalised.dump()) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// Where two normalised results differ, in a few words; empty when they are
// the same.
inline std::string Difference(Json a, Json b) {
  if (a == b) return "";
  std::vector<Json*> da, db;
  detail::ForEachDiagram(a, [&](Json& d) { da.push_back(&d); });
  detail::ForEachDiagram(b, [&](Json& d) { db.push_back(&d); });
  if (da.size() != db.size()) {
    return std::to_string(da.size()) + " diagrams against " + std::to_string(db.size());
  }
  std::string out;
  for (size_t i = 0; i < da.size(); ++i) {
    const Json& x = *da[i];
    const Json& y = *db[i];
    if (x == y) continue;
    std::string what = x.value("title", "diagram " + std::to_string(i + 1)) + ": ";
    const auto nx = detail::SortedTexts(x["nodes"]), ny = detail::SortedTexts(y["nodes"]);
    const auto ex = detail::SortedTexts(x["edges"]), ey = detail::SortedTexts(y["edges"]);
    if (nx == ny && ex == ey) {
      what += "the same nodes and edges in another order";
    } else {
      auto count = [](const std::vector<std::string>& mine, const std::vector<std::string>& theirs,
                      const char* what) {
        std::string out = std::to_string(mine.size()) + " " + what;
        if (theirs.size() != mine.size()) out += " against " + std::to_string(theirs.size());
        return out + ", " + std::to_string(detail::Unmatched(mine, theirs)) + " differ";
      };
      what += count(nx, ny, "nodes") + "; " + count(ex, ey, "edges");
    }
    out += (out.empty() ? "" : "; ") + what;
  }
  return out.empty() ? "outside the diagrams" : out;
}

// The figures of one diagram: its nodes and edges, the size of the
// trust-boundary box (its first node), and the largest coordinate.
struct DiagramFigures {
  std::string Title;
  size_t Nodes = 0;
  size_t Edges = 0;
  int64_t BoxWidth = 0;
  int64_t BoxHeight = 0;
  int64_t MaxCoordinate = 0;  // the largest |x| or |y| of any node
  // The box is at most 400 x n + 50 wide and 150 x n + 50 high for the n
  // nodes laid out besides it, and every coordinate fits in 32 bits.
  bool WithinBounds() const {
    const int64_t n = Nodes > 0 ? static_cast<int64_t>(Nodes) - 1 : 0;
    const int64_t maxWidth = n == 0 ? 450 : 400 * n + 50;
    const int64_t maxHeight = n == 0 ? 200 : 150 * n + 50;
    return BoxWidth <= maxWidth && BoxHeight <= maxHeight && MaxCoordinate <= INT32_MAX;
  }
};

inline std::vector<DiagramFigures> Diagrams(Json result) {
  std::vector<DiagramFigures> out;
  detail::ForEachDiagram(result, [&](Json& diagram) {
    DiagramFigures f;
    f.Title = diagram.value("title", "");
    f.Nodes = diagram["nodes"].size();
    f.Edges = diagram["edges"].size();
    if (f.Nodes > 0) {
      f.BoxWidth = detail::Number(diagram["nodes"][0], "style", "width");
      f.BoxHeight = detail::Number(diagram["nodes"][0], "style", "height");
    }
    for (const Json& node : diagram["nodes"]) {
      for (const char* where : {"position", "positionAbsolute"}) {
        for (const char* axis : {"x", "y"}) {
          const int64_t v = detail::Number(node, where, axis);
          f.MaxCoordinate = std::max(f.MaxCoordinate, v < 0 ? -v : v);
        }
      }
    }
    out.push_back(std::move(f));
  });
  return out;
}

// A log line of a run and when it arrived, in seconds from the run's start.
struct LogLine {
  double At = 0;
  std::string Text;
};

// The phases of one run in seconds; a phase whose marks are missing from the
// log stays negative.
struct Phases {
  double Setup = -1;   // start to "Scanning...": sign-in, ignore files, walk, rule sets
  double Files = -1;   // "Scanning..." to the package look-up: the files' analysis
  double Lookup = -1;  // the package look-up, from its first line to its last
  double Rest = -1;    // the look-up's end to the exit: layers, diagrams, result file
};

// Reads the phases from a run's debug log. The look-up starts with its line
// "Searching for unresolved calls in package registries" and ends with the
// last line logged from internal/parts/packages/ after it.
inline Phases PhasesOf(const std::vector<LogLine>& lines, double exit) {
  Phases p;
  double scanning = -1, lookupStart = -1, lookupEnd = -1;
  for (const LogLine& line : lines) {
    if (scanning < 0 && line.Text.find("Scanning...") != std::string::npos) scanning = line.At;
    if (lookupStart < 0 && line.Text.find("Searching for unresolved calls in package registries") !=
                               std::string::npos) {
      lookupStart = line.At;
    }
    if (lookupStart >= 0 && line.Text.find("internal/parts/packages/") != std::string::npos) {
      lookupEnd = line.At;
    }
  }
  if (scanning >= 0) p.Setup = scanning;
  if (scanning >= 0 && lookupStart >= 0) p.Files = lookupStart - scanning;
  if (lookupStart >= 0) {
    p.Lookup = lookupEnd - lookupStart;
    p.Rest = exit - lookupEnd;
  }
  return p;
}

}  // namespace tarvex::bench
