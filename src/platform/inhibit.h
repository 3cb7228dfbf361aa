// What keeps the idle watcher from starting the show while a film plays:
// programs that ask over D-Bus (org.freedesktop.ScreenSaver.Inhibit, as
// Firefox and VLC do) and systemd-logind's "idle" block inhibitors. The
// D-Bus headers stay inside this folder's .cpp files.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace tolva {

// The inhibits held through org.freedesktop.ScreenSaver: each one a cookie
// handed to the connection that asked for it (named by its unique bus name,
// ":1.42"). Only that connection can end it with its cookie; all of a
// connection's inhibits end when it closes. A connection holds at most
// kPerOwner inhibits and all together at most kInAll: a program that asks
// for more (a player that forgets its cookies, or one that means harm)
// cannot fill the watcher's memory. The application's name and the reason
// that come with an inhibit are not kept.
class InhibitBook {
 public:
  static constexpr std::size_t kPerOwner = 64;
  static constexpr std::size_t kInAll = 1024;

  // A new inhibit held by `owner`: its cookie, never 0 and never one that is
  // still held; 0 when `owner` holds kPerOwner already, or all connections
  // kInAll (see Refuses).
  std::uint32_t Inhibit(const std::string& owner);
  // Whether a new inhibit of `owner` goes beyond a bound.
  bool Refuses(const std::string& owner) const;
  // Ends the inhibit `cookie` if `owner` holds it; true when it did. A cookie
  // held by another connection, or by none, is left as it is.
  bool UnInhibit(const std::string& owner, std::uint32_t cookie);
  // Ends every inhibit `owner` held (its connection closed); true when it held
  // any.
  bool OwnerGone(const std::string& owner);
  // Ends every inhibit (the service gave up the name or lost the bus).
  void Clear() {
    held_.clear();
    perOwner_.clear();
  }

  bool Inhibited() const { return !held_.empty(); }
  bool Holds(const std::string& owner) const { return perOwner_.count(owner) > 0; }
  std::size_t Count() const { return held_.size(); }
  // The inhibits `owner` holds.
  std::size_t Count(const std::string& owner) const;

 private:
  void Erase(std::map<std::uint32_t, std::string>::iterator it);
  std::map<std::uint32_t, std::string> held_;    // cookie -> owner
  std::map<std::string, std::size_t> perOwner_;  // owner -> inhibits held, none at 0
  std::uint32_t next_ = 1;
};

// Whether logind's BlockInhibited list ("shutdown:sleep:idle") names "idle".
bool ListsIdle(std::string_view blockInhibited);

// Whether systemd-logind holds an "idle" block inhibitor now (systemd-inhibit
// --what=idle). False, silently, without a system bus or without logind; asks
// for at most about a second.
bool LogindBlocksIdle();

// What the service reads from and does to the idle watcher.
struct SaverHooks {
  std::function<bool()> active;                  // whether a show runs
  std::function<std::uint32_t()> activeSeconds;  // since the show started, 0 when none
  std::function<std::uint32_t()> idleSeconds;    // since the user's last input
  std::function<void()> simulateActivity;        // as if the user had just pressed a key
  std::function<void(bool)> inhibitedChanged;    // the first inhibit came, or the last one ended
};

// org.freedesktop.ScreenSaver on the session bus, at /ScreenSaver and
// /org/freedesktop/ScreenSaver, for as long as no other program owns the
// name: Inhibit, UnInhibit, GetActive, GetActiveTime, GetSessionIdleTime,
// SimulateUserActivity and the ActiveChanged signal. When another program
// owns the name, it says so once on standard error and waits in the bus's
// queue for the name; a desktop's own screen saver may take it over.
// Single-threaded: the watcher polls Fd() for Events() until Timeout() and
// then calls Process().
class InhibitService {
 public:
  // Null without a session bus (nothing is said then).
  static std::unique_ptr<InhibitService> Start(SaverHooks hooks);
  ~InhibitService();
  InhibitService(const InhibitService&) = delete;
  InhibitService& operator=(const InhibitService&) = delete;

  // Whether any program holds an inhibit now.
  bool Inhibited() const;

  int Fd() const;
  short Events() const;
  // Milliseconds until Process() is due even without input on Fd(), -1 for
  // never.
  int Timeout() const;
  // Handles everything that came from the bus. False once the connection to
  // the bus is lost: the inhibits are gone and the service does nothing more.
  bool Process();

  // Tells the bus that the show started or ended.
  void ActiveChanged(bool active);

 private:
  InhibitService();
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace tolva
