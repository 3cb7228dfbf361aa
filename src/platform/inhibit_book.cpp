// The bookkeeping of the D-Bus inhibits, and the reading of logind's list.
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/inhibit.h"

namespace tolva {

// Two maps are kept in step, cookie to owner and owner to count, so the bounds are checked without
// walking the cookies. Inhibit adds to both; UnInhibit and OwnerGone take from both through Erase.
// ListsIdle stands apart and shares no state.
std::uint32_t InhibitBook::Inhibit(const std::string& owner) {
  if (Refuses(owner)) return 0;
  // Cookies count up; after 2^32 - 1 of them they wrap, past 0 and past any
  // still held (there are never that many).
  while (next_ == 0 || held_.count(next_)) ++next_;
  const std::uint32_t cookie = next_++;
  held_.emplace(cookie, owner);
  ++perOwner_[owner];
  return cookie;
}

bool InhibitBook::Refuses(const std::string& owner) const {
  return held_.size() >= kInAll || Count(owner) >= kPerOwner;
}

std::size_t InhibitBook::Count(const std::string& owner) const {
  const auto it = perOwner_.find(owner);
  return it == perOwner_.end() ? 0 : it->second;
}

void InhibitBook::Erase(std::map<std::uint32_t, std::string>::iterator it) {
  // The count goes first, because its key is read from the entry erased below. At 0 it leaves the
  // map, since Holds tests only for presence.
  const auto count = perOwner_.find(it->second);
  if (count != perOwner_.end() && --count->second == 0) perOwner_.erase(count);
  held_.erase(it);
}

bool InhibitBook::UnInhibit(const std::string& owner, std::uint32_t cookie) {
  const auto it = held_.find(cookie);
  if (it == held_.end() || it->second != owner) return false;
  Erase(it);
  return true;
}

bool InhibitBook::OwnerGone(const std::string& owner) {
  if (!Holds(owner)) return false;
  for (auto it = held_.begin(); it != held_.end();) {
    // Taken before Erase, which invalidates `it`.
    const auto next = std::next(it);
    if (it->second == owner) Erase(it);
    it = next;
  }
  return true;
}

bool ListsIdle(std::string_view blockInhibited) {
  while (!blockInhibited.empty()) {
    const std::size_t colon = blockInhibited.find(':');
    // Whole entries are compared: "sleep:idle" gives "sleep", then "idle", where `colon` is npos
    // and substr takes the rest.
    if (blockInhibited.substr(0, colon) == "idle") return true;
    if (colon == std::string_view::npos) break;
    blockInhibited.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace tolva
