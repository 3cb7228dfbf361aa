#include "show/order.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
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

// What the process knows of each order file (by path), for when the file
// cannot be written: the round as this process last drew it.
struct Memory {
  Round round;
  bool unsaved = false;  // the last write failed: the file is behind
};

// Draws of the process take turns through this, the shows on other threads
// included; the memories are read and written under it.
std::mutex& DrawMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, Memory>& Memories() {
  static std::map<std::string, Memory> m;
  return m;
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

PictureOrder::PictureOrder(std::string folder, const std::vector<std::string>& names)
    : folder_(std::move(folder)), path_(folder_ + "/order"), lockPath_(folder_ + "/order.lock") {
  keys_.reserve(names.size());
  for (const std::string& name : names) keys_.push_back(KeyOf(name));
}

std::size_t PictureOrder::Next(const std::function<int(int)>& random) {
  const std::lock_guard<std::mutex> turn(DrawMutex());
  Memory& memory = Memories()[path_];
  // The lock file needs its folder; a folder that cannot be made leaves the
  // draw to the memory.
  MakeDirectories(folder_);
  const DrawLock lock(lockPath_);
  Round round;
  if (memory.unsaved) {
    round = memory.round;
  } else {
    const SettingsRead read = ReadSettingsFile(path_);
    std::optional<Round> kept;
    if (read.Result == SettingsRead::Outcome::Read) kept = ParseRound(read.Text);
    if (kept) round = std::move(*kept);
    else round.Last = lastDrawn_;  // a new round, not beginning with the picture just shown
  }
  const std::size_t at = DrawUnshown(keys_, round, random);
  lastDrawn_ = round.Last;
  // Not flushed to the disk: the file changes with every picture, and a round
  // lost to a power cut only means a new round.
  memory.unsaved = !SaveSettingsFile(path_, RoundText(round), false);
  memory.round = std::move(round);
  return at;
}

}  // namespace tolva
