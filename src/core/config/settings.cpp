#include "config/settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tolva {

int ParseNumber(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || (line[i] >= '\t' && line[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  long long value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    value = value * 10 + (line[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

namespace {
bool Blank(char c) { return static_cast<unsigned char>(c) <= 32; }
}  // namespace

std::string TrimName(std::string_view line) {
  std::size_t b = 0, e = line.size();
  while (b < e && Blank(line[b])) ++b;
  while (e > b && Blank(line[e - 1])) --e;
  return std::string(line.substr(b, e - b));
}

bool NameStorable(std::string_view name) {
  if (name.find('\n') != std::string_view::npos) return false;
  return TrimName(name) == name;
}

namespace {

// Sets the known option that a trimmed line names, and says whether it did.
bool ReadOption(std::string_view line, SettingsOptions& options) {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  const std::string_view name = line.substr(0, eq), value = line.substr(eq + 1);
  if (value != "0" && value != "1") return false;
  bool* option = name == "fit"           ? &options.Fit
                 : name == "norepeat"    ? &options.NoRepeat
                 : name == "allmonitors" ? &options.AllMonitors
                 : name == "fill"        ? &options.Fill
                 : name == "caption"     ? &options.Caption
                 : name == "clock"       ? &options.Clock
                                         : nullptr;
  if (!option) return false;
  *option = value == "1";
  return true;
}

}  // namespace

SettingsText ParseSettings(std::string_view text) {
  SettingsText out;
  std::size_t pos = 0;
  // The next whole line without its line break, or nullopt at the end.
  auto next = [&]() -> std::optional<std::string_view> {
    // A line break at the very end starts no further line.
    if (pos >= text.size()) return std::nullopt;
    const std::size_t end = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
    return line;
  };
  if (auto l = next()) out.Count = ParseNumber(*l);
  else return out;
  if (auto l = next()) out.Speed = ParseNumber(*l);
  else return out;
  if (auto l = next()) out.Wait = ParseNumber(*l);
  else return out;
  for (int i = 0; i < *out.Count; ++i) {
    auto l = next();
    if (!l) break;
    out.Names.push_back(TrimName(*l));
  }
  while (auto l = next()) {
    if (TrimName(*l).empty()) continue;
    if (ReadOption(TrimName(*l), out.Options)) continue;
    std::string_view kept = *l;
    while (!kept.empty() && kept.back() == '\r') kept.remove_suffix(1);
    out.Options.Kept.emplace_back(kept);
  }
  return out;
}

std::string FormatSettings(int speed, int wait, const std::vector<std::string>& names,
                           const SettingsOptions& options) {
  std::string s = std::to_string(names.size()) + "\n" + std::to_string(speed) + "\n" + std::to_string(wait);
  for (const std::string& n : names) {
    s += '\n';
    s += n;
  }
  if (options.Fit) s += "\nfit=1";
  if (options.NoRepeat) s += "\nnorepeat=1";
  if (options.AllMonitors) s += "\nallmonitors=1";
  if (options.Fill) s += "\nfill=1";
  if (options.Caption) s += "\ncaption=1";
  if (options.Clock) s += "\nclock=1";
  for (const std::string& line : options.Kept) {
    s += '\n';
    s += line;
  }
  return s;
}

std::string SettingsPathBeside(const std::string& programDir) {
  std::string dir = programDir;
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + kSettingsFileName;
}

SettingsLocation LocateSettings(const std::string& programDir, const char* xdgConfigHome, const char* home) {
  std::string beside = SettingsPathBeside(programDir);
  struct stat st {};
  if (::lstat(beside.c_str(), &st) == 0) return {std::move(beside), SettingsPlace::BesideProgram};
  const std::string tail = std::string("/tolva/") + kSettingsFileName;
  if (xdgConfigHome && xdgConfigHome[0] == '/')
    return {std::string(xdgConfigHome) + tail, SettingsPlace::ConfigHome};
  std::string h = home ? home : "";
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  if (h == "/") h.clear();
  return {h + "/.config" + tail, SettingsPlace::HomeConfig};
}

const char* AccountHome() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    // No HOME (a daemon's bare environment): the account's home directory.
    const struct passwd* pw = ::getpwuid(::getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  return home;
}

SettingsLocation ProgramSettings() {
  const std::string dir = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
  return LocateSettings(dir, std::getenv("XDG_CONFIG_HOME"), AccountHome());
}

SettingsRead ReadSettingsFile(const std::string& path) {
  SettingsRead out;
  const auto fail = [&out](int error) {
    out.Result = SettingsRead::Outcome::Unreadable;
    out.Error = error;
    return out;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return out;  // Missing
    return fail(errno);
  }
  // The descriptor is closed on every way out.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (!S_ISREG(st.st_mode)) return fail(0);
  const auto tooLarge = [&] {
    out.TooLarge = true;
    return fail(0);
  };
  if (static_cast<unsigned long long>(st.st_size) > kMaxSettingsBytes) return tooLarge();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    if (n == 0) break;
    out.Text.append(buf, static_cast<std::size_t>(n));
    if (out.Text.size() > kMaxSettingsBytes) return tooLarge();  // it grew while read
  }
  out.Result = SettingsRead::Outcome::Read;
  return out;
}

std::string ReadProblem(const SettingsRead& read) {
  if (read.TooLarge) return "larger than " + std::to_string(kMaxSettingsBytes >> 20) + " MiB";
  if (read.Error == 0) return "not a regular file";
  return std::strerror(read.Error);
}

namespace {

// The directory part of `path`: "." for a bare name, "/" for a name in the root.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool MakeDirectories(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (errno != ENOENT) return false;
  const std::string parent = DirectoryOf(dir);
  if (parent != dir && !MakeDirectories(parent)) return false;
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

namespace {

// The file that a save replaces: `path` itself, or the end of its chain of
// symbolic links (where a dangling link points). A settings file kept in a
// repository of dotfiles and linked into place so stays a link. Nothing for
// a chain that does not end (a loop) or a link that cannot be read.
std::optional<std::string> LinkTarget(std::string path) {
  for (int links = 0; links < 40; ++links) {  // the kernel's own limit
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char to[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), to, sizeof to);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof to) return std::nullopt;
    // A relative link is read from the directory that holds it.
    path = to[0] == '/' ? std::string(to, static_cast<std::size_t>(n))
                        : DirectoryOf(path) + '/' + std::string(to, static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

// Writes all of `text` to `fd`; false on an error or a write that stops
// short (a full disk, a file size limit).
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes `text` over the file at `path` itself. Not atomic: a failure part
// way leaves the file cut short, but every write, the flush to the disk (when
// asked) and the close are checked, so that the failure is reported.
bool SaveInPlace(const std::string& path, const std::string& text, bool flush) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text) && (!flush || ::fsync(fd) == 0);
  if (::close(fd) != 0) ok = false;
  return ok;
}

// Whether `name` is one of the temporary files a save of `base` makes: the
// base name, a dot and mkstemp's six letters or digits.
bool TemporaryOf(const std::string& name, const std::string& base) {
  if (name.size() != base.size() + 7 || name.compare(0, base.size(), base) != 0 || name[base.size()] != '.')
    return false;
  for (std::size_t i = base.size() + 1; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// Removes the temporary files that saves of `path` killed part way left
// behind. A save holds a lock on its temporary file for as long as it
// writes, so a file whose lock can be taken belongs to no running save.
void RemoveLeftovers(const std::string& path) {
  const std::string dir = DirectoryOf(path);
  const std::string base = path.substr(path.find_last_of('/') + 1);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    if (!TemporaryOf(e->d_name, base)) continue;
    const int fd = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlinkat(::dirfd(d), e->d_name, 0);
    ::close(fd);
  }
  ::closedir(d);
}

// Flushes the directory that holds `path`, so that a rename in it survives a
// power cut as well.
void SyncDirectoryOf(const std::string& path) {
  const int fd = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool SaveSettingsFile(const std::string& linkOrFile, const std::string& text, bool flush) {
  const std::optional<std::string> target = LinkTarget(linkOrFile);
  if (!target) return false;
  const std::string& path = *target;
  // An existing settings file that its owner made read-only stays untouched,
  // though the directory would let a rename replace it (and root could write
  // it anyway).
  struct stat old {};
  const bool exists = ::stat(path.c_str(), &old) == 0;
  if (exists && ((old.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0)) return false;
  if (!exists && !MakeDirectories(DirectoryOf(path))) return false;
  std::string tmp = path + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    // A directory that takes no new file, where the file itself may be
    // written (an administrator made only tolva.ints writable): write it in
    // place rather than not at all.
    const bool refused = errno == EACCES || errno == EPERM || errno == EROFS;
    return refused && exists && S_ISREG(old.st_mode) && SaveInPlace(path, text, flush);
  }
  // Held until the close: tells a later save that this file is being written.
  ::flock(fd, LOCK_EX);
  bool ok = WriteAll(fd, text);
  // Keep the permissions the old file had; a new file gets the usual ones.
  mode_t mode = 0;
  if (exists) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (ok && ::fchmod(fd, mode) != 0) ok = false;
  if (ok && flush && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  if (flush) SyncDirectoryOf(path);
  RemoveLeftovers(path);
  return true;
}

}  // namespace tolva
