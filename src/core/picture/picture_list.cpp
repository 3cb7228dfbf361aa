// Folder lines expanded into picture files: a depth-first walk with
// openat/fdopendir, entry types from readdir (fstatat only where the file
// system does not give one, or for a symbolic link), each folder's entries
// sorted so that the walk meets the files in byte order of their full paths.
#include "picture/picture_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

namespace tolva {
namespace {

// Deeper than this the walk does not go (a bind mount can make a tree
// without end).
constexpr int kMaxDepth = 64;

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

struct Entry {
  // The name, with a '/' after it for a folder: sorting these keys sorts the
  // full paths, since everything under "a/" follows the key "a/" at once,
  // while a file named "a.jpg" ('.' < '/') comes before it.
  std::string key;
  bool folder;
};

class Walk {
 public:
  Walk(std::vector<std::string>& out, std::size_t max) : out_(out), left_(max) {}

  void Folder(int dirfd, const std::string& path, int depth) {
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(dirfd));
    if (!dir) {
      ::close(dirfd);
      return;
    }
    std::vector<Entry> entries;
    while (const dirent* e = ::readdir(dir.get())) {
      const std::string_view name = e->d_name;
      if (name.empty() || name[0] == '.') continue;  // hidden, and . and ..
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN || type == DT_LNK) {
        // A link counts as what it points to, except that a link to a folder
        // is not followed.
        struct stat st {};
        const bool link = type == DT_LNK;
        if (::fstatat(::dirfd(dir.get()), e->d_name, &st, link ? 0 : AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) && !link ? DT_DIR : DT_UNKNOWN;
      }
      if (type == DT_DIR) {
        entries.push_back({std::string(name) + '/', true});
      } else if (type == DT_REG && HasPictureExtension(std::string(name))) {
        entries.push_back({std::string(name), false});
      }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    for (const Entry& e : entries) {
      if (left_ == 0) return;
      if (!e.folder) {
        out_.push_back(path + e.key);
        --left_;
      } else if (depth < kMaxDepth) {
        const int fd = ::openat(::dirfd(dir.get()), e.key.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) Folder(fd, path + e.key, depth + 1);
      }
    }
  }

 private:
  std::vector<std::string>& out_;
  std::size_t left_;
};

}  // namespace

bool HasPictureExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::string_view kExtensions[] = {"jpg",  "jpeg", "jpe",  "bmp", "png", "webp",
                                                     "heic", "heif", "avif", "jxl", "gif"};
  return std::find(std::begin(kExtensions), std::end(kExtensions), ext) != std::end(kExtensions);
}

bool IsPictureFolder(const std::string& line) {
  struct stat st {};
  return !line.empty() && ::stat(line.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> ExpandPictureList(const std::vector<std::string>& lines, std::size_t maxPerFolder) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const std::string& line : lines) {
    if (!IsPictureFolder(line)) {
      out.push_back(line);
      continue;
    }
    const int fd = ::open(line.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;  // vanished or unreadable since: no files
    Walk(out, maxPerFolder).Folder(fd, line.back() == '/' ? line : line + '/', 0);
  }
  return out;
}

}  // namespace tolva
