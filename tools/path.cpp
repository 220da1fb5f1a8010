/*
 * Works on slash-separated paths as text; only Getwd asks the system. Clean produces the normal
 * form that Join, Dir, Abs and Rel build on. Links are not resolved: "/a/link/.." becomes "/a"
 * wherever the link points.
 */
#include "tools/path.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tarvex::tools::path {

std::string Clean(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') ++i;
    size_t j = i;
    while (j < p.size() && p[j] != '/') ++j;
    std::string_view elem = p.substr(i, j - i);
    i = j;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // A ".." cancels the element before it, unless that is itself a kept "..". With nothing to
      // cancel it is kept in a relative path and dropped at the root: "a/../../b" gives "../b",
      // "/../b" gives "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
      }
      continue;
    }
    parts.push_back(elem);
  }
  std::string out;
  out.reserve(p.size());
  if (rooted) out.push_back('/');
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out.push_back('/');
    out.append(parts[k]);
  }
  if (out.empty()) return ".";
  return out;
}

std::string Join(std::initializer_list<std::string_view> elems) {
  std::string joined;
  bool any = false;
  for (std::string_view e : elems) {
    // Skipping empty elements keeps {"", "a"} from turning into the absolute "/a".
    if (e.empty()) continue;
    if (any) joined.push_back('/');
    joined.append(e);
    any = true;
  }
  if (!any) return "";
  return Clean(joined);
}

std::string Base(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return "/";
  size_t slash = p.rfind('/');
  if (slash != std::string_view::npos) p = p.substr(slash + 1);
  if (p.empty()) return ".";
  return std::string(p);
}

std::string Dir(std::string_view p) {
  size_t slash = p.rfind('/');
  // The slash stays in the cut so that "/a" gives "/"; a name without a slash gives "." through
  // Clean.
  std::string_view dir =
      slash == std::string_view::npos ? std::string_view() : p.substr(0, slash + 1);
  return Clean(dir);
}

std::string Ext(std::string_view p) {
  for (size_t i = p.size(); i > 0; --i) {
    char c = p[i - 1];
    if (c == '/') break;
    if (c == '.') return std::string(p.substr(i - 1));
  }
  return "";
}

bool IsAbs(std::string_view p) { return !p.empty() && p.front() == '/'; }

std::string Getwd() {
  std::string buf(256, '\0');
  while (true) {
    if (getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(std::char_traits<char>::length(buf.c_str()));
      return buf;
    }
    // Only ERANGE, a buffer too small, is worth another try with twice the size. The empty result
    // is what Abs takes as failure.
    if (errno != ERANGE || buf.size() > (1u << 20)) return "";
    buf.resize(buf.size() * 2);
  }
}

bool Abs(std::string_view p, std::string& out) {
  if (IsAbs(p)) {
    out = Clean(p);
    return true;
  }
  std::string wd = Getwd();
  if (wd.empty()) return false;
  out = Join(wd, p);
  return true;
}

std::string AbsOrClean(std::string_view p) {
  std::string out;
  if (Abs(p, out)) return out;
  return Clean(p);
}

namespace {
// The parts are views into p, so the string behind it must outlive them; Rel keeps b and t for
// that.
std::vector<std::string_view> Split(std::string_view p) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    if (j > i) parts.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}
}  // namespace

bool Rel(std::string_view base, std::string_view target, std::string& out) {
  std::string b = Clean(base);
  std::string t = Clean(target);
  if (b == t) {
    out.assign(1, '.');
    return true;
  }
  // With "." emptied, the base has no elements, so the whole target is kept.
  if (b == ".") b.clear();
  if (IsAbs(b) != IsAbs(t)) return false;
  std::vector<std::string_view> bp = Split(b);
  std::vector<std::string_view> tp = Split(t);
  size_t common = 0;
  while (common < bp.size() && common < tp.size() && bp[common] == tp[common]) ++common;
  // Each base element past the common prefix costs one "..": from "a/b" to "a/c/d" the prefix is
  // "a" and the result "../c/d".
  for (size_t k = common; k < bp.size(); ++k) {
    if (bp[k] == "..") return false;  // cannot climb above an unknown directory
  }
  std::string rel;
  for (size_t k = common; k < bp.size(); ++k) {
    if (!rel.empty()) rel.push_back('/');
    rel.append("..");
  }
  for (size_t k = common; k < tp.size(); ++k) {
    if (!rel.empty()) rel.push_back('/');
    rel.append(tp[k]);
  }
  out = rel.empty() ? "." : rel;
  return true;
}

bool IsWithin(std::string_view root, std::string_view p) {
  // The root ends in its own slash, so the separator test below would not fit it.
  if (root == "/") return IsAbs(p);
  if (p.size() < root.size() || p.substr(0, root.size()) != root) return false;
  // The slash check keeps "/a/bc" out of "/a/b". Neither path is cleaned here, so both should come
  // in the form Clean gives.
  return p.size() == root.size() || p[root.size()] == '/';
}

}  // namespace tarvex::tools::path
