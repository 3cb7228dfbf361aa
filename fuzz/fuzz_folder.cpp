// A folder line's expansion over a tree the input describes. The input is
// text, one line per entry, all relative to a scratch folder:
//   name/            a folder (with its parents)
//   name             an empty file (with its parents)
//   name -> target   a symbolic link (to a relative target)
//   = line           a line of the picture list
// Names with ".." or a leading '/' are skipped, so nothing outside the
// scratch folder is made or walked. The expansion must keep non-folder
// lines as they are, give each folder's pictures under that folder, sorted
// in byte order, no hidden ones, and at most the cap.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "picture/picture_list.h"

namespace {

constexpr std::size_t kCap = 40;

int RemoveOne(const char* path, const struct stat*, int, FTW*) { return ::remove(path); }

const std::string& Scratch() {
  static const std::string dir = [] {
    std::string t = "/tmp/tolva-fuzz-folder-XXXXXX";
    if (!::mkdtemp(t.data())) std::abort();
    return t + '/';
  }();
  // Registered once the name is made, so that it runs before the name is
  // destroyed at exit.
  static const bool removedAtExit =
      std::atexit([] { ::nftw(Scratch().c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS); }) == 0;
  (void)removedAtExit;
  return dir;
}

void Clear() {
  ::nftw(Scratch().c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
  ::mkdir(Scratch().c_str(), 0700);
}

bool Safe(std::string_view name) {
  return !name.empty() && name[0] != '/' && name.find("..") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && name.size() < 200;
}

void MakeParents(const std::string& rel) {
  for (std::size_t p = rel.find('/'); p != std::string::npos; p = rel.find('/', p + 1))
    ::mkdir((Scratch() + rel.substr(0, p)).c_str(), 0700);
}

bool Hidden(std::string_view rest) {
  for (std::size_t p = 0; p <= rest.size();) {
    if (p < rest.size() && rest[p] == '.') return true;
    const std::size_t slash = rest.find('/', p);
    if (slash == std::string_view::npos) break;
    p = slash + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Clear();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  int made = 0;
  for (std::size_t at = 0; at < text.size() && made < 200;) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++made;
    if (line.size() > 2 && line.substr(0, 2) == "= ") {
      const std::string_view rel = line.substr(2);
      if (Safe(rel)) lines.push_back(Scratch() + std::string(rel));
      else if (rel.empty()) lines.emplace_back();
      continue;
    }
    const std::size_t arrow = line.find(" -> ");
    if (arrow != std::string_view::npos) {
      const std::string name(line.substr(0, arrow));
      const std::string target(line.substr(arrow + 4));
      if (!Safe(name) || !Safe(target)) continue;
      MakeParents(name);
      (void)::symlink(target.c_str(), (Scratch() + name).c_str());
    } else if (Safe(line)) {
      const std::string name(line);
      MakeParents(name);
      if (name.back() != '/') {
        const std::string path = Scratch() + name;
        if (FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
      }
    }
  }

  // Each line on its own, then the whole list: the whole is the lines'
  // expansions one after another.
  std::vector<std::string> joined;
  for (const std::string& l : lines) {
    const std::vector<std::string> one = tolva::ExpandPictureList({l}, kCap);
    if (!tolva::IsPictureFolder(l)) {
      if (one.size() != 1 || one[0] != l) __builtin_trap();
    } else {
      if (one.size() > kCap) __builtin_trap();
      const std::string prefix = l.back() == '/' ? l : l + '/';
      for (std::size_t k = 0; k < one.size(); ++k) {
        if (k > 0 && !(one[k - 1] < one[k])) __builtin_trap();
        if (one[k].compare(0, prefix.size(), prefix) != 0) __builtin_trap();
        const std::string_view rest = std::string_view(one[k]).substr(prefix.size());
        if (rest.empty() || Hidden(rest) || !tolva::HasPictureExtension(one[k])) __builtin_trap();
        struct stat st {};
        if (::stat(one[k].c_str(), &st) != 0 || !S_ISREG(st.st_mode)) __builtin_trap();
      }
    }
    joined.insert(joined.end(), one.begin(), one.end());
  }
  if (tolva::ExpandPictureList(lines, kCap) != joined) __builtin_trap();
  return 0;
}
