#include "show/order.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "config/settings.h"

namespace tolva {
namespace {

constexpr std::string_view kFormatLine = "tolva norepeat 1";

// The keys of a round as a set: open addressing over a table of a power of
// two slots, at most half of them taken. 0 marks a free slot (no key is 0).
// The slot comes from the key's top bits times the golden ratio, so that keys
// alike in their low bits (a file made to collide) still spread.
class KeySet {
 public:
  explicit KeySet(const std::vector<PictureKey>& keys) {
    int bits = 4;
    while ((std::size_t{1} << bits) < keys.size() * 2) ++bits;
    shift_ = 64 - bits;
    slots_.assign(std::size_t{1} << bits, 0);
    for (const PictureKey k : keys) {
      std::size_t i = Home(k);
      while (slots_[i] != 0 && slots_[i] != k) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = k;
    }
  }
  bool Contains(PictureKey k) const {
    for (std::size_t i = Home(k);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == k) return true;
      if (slots_[i] == 0) return false;
    }
  }

 private:
  std::size_t Home(PictureKey k) const {
    return static_cast<std::size_t>((k * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  std::vector<PictureKey> slots_;
  int shift_ = 60;
};

void AppendKey(std::string& out, PictureKey k) {
  char buf[16];
  for (int i = 15; i >= 0; --i, k >>= 4) buf[i] = "0123456789abcdef"[k & 15];
  out.append(buf, sizeof buf);
}

// A key line's value: exactly 16 lowercase hexadecimal digits, not all 0.
std::optional<PictureKey> ParseKey(std::string_view s) {
  if (s.size() != 16) return std::nullopt;
  PictureKey k = 0;
  for (const char c : s) {
    if (c >= '0' && c <= '9') k = k << 4 | static_cast<PictureKey>(c - '0');
    else if (c >= 'a' && c <= 'f') k = k << 4 | static_cast<PictureKey>(c - 'a' + 10);
    else return std::nullopt;
  }
  if (k == 0) return std::nullopt;
  return k;
}

// What the process knows of each order file (by path): the round as this
// process last drew it, for when the file cannot be written or does not
// answer.
struct Memory {
  Round round;
  bool held = false;     // round holds a round of this process's draws
  bool unsaved = false;  // the file is behind the round held here
  // Counts the changes of round: a draw through the file that took so long
  // that draws in memory went on meanwhile leaves them the round.
  std::uint64_t changes = 0;
  // A draw through the file is under way, since fileSince.
  bool inFile = false;
  std::chrono::steady_clock::time_point fileSince;
  bool cleaned = false;  // old order files were looked for
};

// Draws through the files take turns through this, the shows on other
// threads included; a draw that finds it held for long draws in memory.
std::timed_mutex& FileTurn() {
  static std::timed_mutex m;
  return m;
}
// The memories are read and written under this, never held while a file is
// touched.
std::mutex& MemoryMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, Memory>& Memories() {
  static std::map<std::string, Memory> m;
  return m;
}

// An order file's name or its lock's: "order", "order.lock", "order-" and
// 16 hexadecimal digits, optionally ".lock". Sets `lock` for a lock file.
bool IsOrderFile(std::string_view name, bool& lock) {
  lock = name.ends_with(".lock");
  if (lock) name.remove_suffix(5);
  if (name == "order") return true;
  if (!name.starts_with("order-") || name.size() != 6 + 16) return false;
  return std::all_of(name.begin() + 6, name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The lock that the shows of every process take for a draw, held for this
// object's life. Each draw opens the lock file anew, so the lock belongs to
// this draw alone (flock's locks go with the open file). A lock still held
// by another show after about a second is given up on, and so is a lock the
// file system does not have: a draw never hangs on one.
class DrawLock {
 public:
  explicit DrawLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    for (int tries = 0; ::flock(fd_, LOCK_EX | LOCK_NB) != 0; ++tries) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || tries >= kTries) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
      std::this_thread::sleep_for(kPause);
    }
  }
  ~DrawLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DrawLock(const DrawLock&) = delete;
  DrawLock& operator=(const DrawLock&) = delete;

 private:
  static constexpr int kTries = 500;
  static constexpr std::chrono::milliseconds kPause{2};
  int fd_ = -1;
};

}  // namespace

PictureKey KeyOf(std::string_view path) {
  // FNV-1a, then splitmix64's finaliser, which spreads every bit of it.
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : path) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
  h ^= h >> 31;
  return h != 0 ? h : 1;
}

std::size_t DrawUnshown(const std::vector<PictureKey>& keys, Round& round,
                        const std::function<int(int)>& random) {
  if (keys.empty()) return 0;
  std::vector<PictureKey>& shown = round.Shown;
  if (shown.size() > keys.size()) {
    const KeySet listed(keys);
    std::erase_if(shown, [&listed](PictureKey k) { return !listed.Contains(k); });
  }
  KeySet seen(shown);
  std::size_t open = 0;
  for (const PictureKey k : keys) open += !seen.Contains(k);
  // Whether a place may be drawn: not shown in this round, and in a new
  // round not the picture the round before ended with.
  PictureKey avoid = 0;
  if (open == 0) {
    shown.clear();
    seen = KeySet(shown);
  }
  if (shown.empty() && round.Last != 0) {
    avoid = round.Last;
    open = 0;
    for (const PictureKey k : keys) open += k != avoid;
    if (open == 0) {  // the list holds that picture alone
      avoid = 0;
      open = keys.size();
    }
  }
  const auto eligible = [&](PictureKey k) { return k != avoid && !seen.Contains(k); };
  std::size_t nth = static_cast<std::size_t>(random(static_cast<int>(open))) % open;
  std::size_t at = 0;
  for (;; ++at) {
    if (!eligible(keys[at])) continue;
    if (nth == 0) break;
    --nth;
  }
  shown.push_back(keys[at]);
  round.Last = keys[at];
  return at;
}

std::string RoundText(const Round& round) {
  std::string out;
  out.reserve(kFormatLine.size() + 24 + round.Shown.size() * 17 + 24);
  out += kFormatLine;
  out += "\nlast ";
  AppendKey(out, round.Last);
  out += '\n';
  for (const PictureKey k : round.Shown) {
    AppendKey(out, k);
    out += '\n';
  }
  out += "end " + std::to_string(round.Shown.size()) + '\n';
  return out;
}

std::optional<Round> ParseRound(std::string_view text) {
  std::size_t pos = 0;
  const auto line = [&]() -> std::optional<std::string_view> {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) return std::nullopt;  // every line ends in a break
    const std::string_view l = text.substr(pos, end - pos);
    pos = end + 1;
    return l;
  };
  if (line() != kFormatLine) return std::nullopt;
  const std::optional<std::string_view> last = line();
  if (!last || !last->starts_with("last ")) return std::nullopt;
  Round round;
  const std::optional<PictureKey> lastKey = ParseKey(last->substr(5));
  if (!lastKey) return std::nullopt;
  round.Last = *lastKey;
  round.Shown.reserve((text.size() - pos) / 17);
  for (;;) {
    const std::optional<std::string_view> l = line();
    if (!l) return std::nullopt;
    if (l->starts_with("end ")) {
      const std::string_view count = l->substr(4);
      std::size_t n = 0;
      const auto [ptr, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
      if (ec != std::errc() || ptr != count.data() + count.size() || n != round.Shown.size())
        return std::nullopt;
      break;
    }
    const std::optional<PictureKey> k = ParseKey(*l);
    if (!k) return std::nullopt;
    round.Shown.push_back(*k);
  }
  if (pos != text.size()) return std::nullopt;
  return round;
}

void RemoveOldOrders(const std::string& folder, const std::string& keep,
                     std::chrono::system_clock::time_point now, std::chrono::hours kept) {
  namespace fs = std::filesystem;
  const auto oldBy = [&](const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return false;
    return !S_ISDIR(st.st_mode) && std::chrono::system_clock::from_time_t(st.st_mtime) + kept < now;
  };
  std::error_code ec;
  std::vector<fs::path> remove;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path p = it->path();
    bool lock = false;
    if (!IsOrderFile(p.filename().native(), lock) || p.native() == keep) continue;
    if (!lock) {
      if (oldBy(p)) remove.push_back(p);
      continue;
    }
    // A lock goes with its order file, or on its own when that is gone.
    fs::path order = p;
    order.replace_extension();
    if (order.native() == keep) continue;
    if (!fs::exists(order, ec) ? oldBy(p) : oldBy(order)) remove.push_back(p);
  }
  for (const fs::path& p : remove) fs::remove(p, ec);
}

PictureOrder::PictureOrder(std::string folder, std::string_view list, const std::vector<std::string>& names)
    : folder_(std::move(folder)), path_(folder_ + "/" + FileName(list)), lockPath_(path_ + ".lock") {
  keys_.reserve(names.size());
  for (const std::string& name : names) keys_.push_back(KeyOf(name));
}

std::string PictureOrder::FileName(std::string_view list) {
  std::string name = "order-";
  AppendKey(name, KeyOf(list));
  return name;
}

std::size_t PictureOrder::Next(const std::function<int(int)>& random) {
  std::unique_lock<std::timed_mutex> turn(FileTurn(), std::defer_lock);
  if (!turn.try_lock_for(kOrderFileWait)) return NextInMemory(random);
  Round round;
  bool fromMemory = false;
  std::uint64_t changes = 0;
  PictureKey lastDrawn = 0;
  {
    const std::lock_guard<std::mutex> lock(MemoryMutex());
    Memory& memory = Memories()[path_];
    memory.inFile = true;
    memory.fileSince = std::chrono::steady_clock::now();
    fromMemory = memory.unsaved;
    if (fromMemory) round = memory.round;
    changes = memory.changes;
    lastDrawn = lastDrawn_;
  }
  // The lock file needs its folder; a folder that cannot be made leaves the
  // draw to the memory.
  MakeDirectories(folder_);
  bool saved = false;
  std::size_t at = 0;
  {
    const DrawLock lock(lockPath_);
    if (!fromMemory) {
      const SettingsRead read = ReadSettingsFile(path_);
      std::optional<Round> kept;
      if (read.Result == SettingsRead::Outcome::Read) kept = ParseRound(read.Text);
      if (kept) round = std::move(*kept);
      else round.Last = lastDrawn;  // a new round, not beginning with the picture just shown
    }
    at = DrawUnshown(keys_, round, random);
    // Not flushed to the disk: the file changes with every picture, and a
    // round lost to a power cut only means a new round.
    saved = SaveSettingsFile(path_, RoundText(round), false);
  }
  bool clean = false;
  {
    const std::lock_guard<std::mutex> lock(MemoryMutex());
    Memory& memory = Memories()[path_];
    memory.inFile = false;
    if (memory.changes == changes) {
      lastDrawn_ = round.Last;
      memory.unsaved = !saved;
      memory.round = std::move(round);
      memory.held = true;
      ++memory.changes;
    } else {
      // Draws in memory went on while this one waited for the file: their
      // round stands, and the file takes it on at the next draw.
      memory.unsaved = true;
    }
    clean = saved && !memory.cleaned;
    if (clean) memory.cleaned = true;
  }
  // Once a process, after a write that worked: the folder answers.
  if (clean) RemoveOldOrders(folder_, path_, std::chrono::system_clock::now());
  return at;
}

std::size_t PictureOrder::NextInMemory(const std::function<int(int)>& random) {
  const std::lock_guard<std::mutex> lock(MemoryMutex());
  Memory& memory = Memories()[path_];
  if (!memory.held) {
    // A new round, not beginning with the picture just shown.
    memory.round = Round{{}, lastDrawn_};
    memory.held = true;
  }
  const std::size_t at = DrawUnshown(keys_, memory.round, random);
  lastDrawn_ = memory.round.Last;
  memory.unsaved = true;
  ++memory.changes;
  return at;
}

bool PictureOrder::FileAnswers() const {
  const std::lock_guard<std::mutex> lock(MemoryMutex());
  const auto found = Memories().find(path_);
  if (found == Memories().end() || !found->second.inFile) return true;
  return std::chrono::steady_clock::now() - found->second.fileSince < kOrderFileWait;
}

}  // namespace tolva
