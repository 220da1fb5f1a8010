/*
 * Grows a suffix automaton one byte at a time and answers queries by walking its edges from state
 * 0. States and edges refer to each other by index, and each state's edges form a linked list
 * inside edges_.
 */
#include "tools/substring_index.h"

namespace tarvex::tools {

SubstringIndex::SubstringIndex() { states_.push_back({0, kNone, kNone}); }

void SubstringIndex::Append(std::string_view text) {
  for (char c : text) extend(static_cast<uint8_t>(c));
}

bool SubstringIndex::Contains(std::string_view text) const {
  int32_t state = 0;
  for (char c : text) {
    state = next(state, static_cast<uint8_t>(c));
    if (state == kNone) return false;
  }
  return true;
}

int32_t SubstringIndex::next(int32_t state, uint8_t byte) const {
  for (int32_t e = states_[state].edges; e != kNone; e = edges_[e].next) {
    if (edges_[e].byte == byte) return edges_[e].to;
  }
  return kNone;
}

void SubstringIndex::setNext(int32_t state, uint8_t byte, int32_t to) {
  for (int32_t e = states_[state].edges; e != kNone; e = edges_[e].next) {
    if (edges_[e].byte == byte) {
      edges_[e].to = to;
      return;
    }
  }
  addEdge(state, byte, to);
}

// The state must have no edge for this byte yet, since next() stops at the first match.
void SubstringIndex::addEdge(int32_t state, uint8_t byte, int32_t to) {
  edges_.push_back({to, states_[state].edges, byte});
  states_[state].edges = static_cast<int32_t>(edges_.size() - 1);
}

void SubstringIndex::extend(uint8_t byte) {
  const auto current = static_cast<int32_t>(states_.size());
  states_.push_back({states_[last_].length + 1, kNone, kNone});
  int32_t p = last_;
  // Each suffix of the old text that could not be followed by this byte now can be, and leads to
  // the new state.
  while (p != kNone && next(p, byte) == kNone) {
    addEdge(p, byte, current);
    p = states_[p].link;
  }
  if (p == kNone) {
    states_[current].link = 0;
  } else {
    const int32_t q = next(p, byte);
    if (states_[p].length + 1 == states_[q].length) {
      states_[current].link = q;
    } else {
      // q also stands for longer texts: a copy of it takes the shorter ones.
      const auto clone = static_cast<int32_t>(states_.size());
      // Appending "b" to "ab" comes here: "b" now also ends where "ab" does not, so it moves from
      // state 2 to a copy of length 1.
      states_.push_back({states_[p].length + 1, states_[q].link, kNone});
      for (int32_t e = states_[q].edges; e != kNone; e = edges_[e].next) {
        addEdge(clone, edges_[e].byte, edges_[e].to);
      }
      // Only the shorter texts are redirected; longer ones still reach q.
      while (p != kNone && next(p, byte) == q) {
        setNext(p, byte, clone);
        p = states_[p].link;
      }
      states_[q].link = clone;
      states_[current].link = clone;
    }
  }
  last_ = current;
}

}  // namespace tarvex::tools
