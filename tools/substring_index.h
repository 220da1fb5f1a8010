// Whether a growing text holds another text, without reading the whole text
// each time.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvex::tools {

// The substrings of a text that grows only at its end (a suffix automaton,
// built online). Appending costs amortised constant time per byte; asking
// whether a text is a substring costs time in the length of the asked text,
// whatever the length of the indexed one. About 60 bytes per indexed byte.
class SubstringIndex {
 public:
  SubstringIndex();

  // Appends to the indexed text.
  void Append(std::string_view text);
  // Whether the indexed text holds the text (the empty text always).
  bool Contains(std::string_view text) const;

 private:
  static constexpr int32_t kNone = -1;
  struct State {
    uint32_t length;  // of the longest text that ends in this state
    int32_t link;     // the state of its longest suffix of another class
    int32_t edges;    // the first of its edges, or kNone
  };
  struct Edge {
    int32_t to;
    int32_t next;  // the state's next edge, or kNone
    uint8_t byte;
  };

  int32_t next(int32_t state, uint8_t byte) const;
  void setNext(int32_t state, uint8_t byte, int32_t to);
  void addEdge(int32_t state, uint8_t byte, int32_t to);
  void extend(uint8_t byte);

  std::vector<State> states_;
  std::vector<Edge> edges_;
  int32_t last_ = 0;
};

}  // namespace tarvex::tools
