// The bookkeeping of the D-Bus inhibits, and the reading of logind's list.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/inhibit.h"

namespace tolva {

std::uint32_t InhibitBook::Inhibit(const std::string& owner) {
  // Cookies count up; after 2^32 - 1 of them they wrap, past 0 and past any
  // still held (there are never that many).
  while (next_ == 0 || held_.count(next_)) ++next_;
  const std::uint32_t cookie = next_++;
  held_.emplace(cookie, owner);
  return cookie;
}

bool InhibitBook::UnInhibit(const std::string& owner, std::uint32_t cookie) {
  const auto it = held_.find(cookie);
  if (it == held_.end() || it->second != owner) return false;
  held_.erase(it);
  return true;
}

bool InhibitBook::OwnerGone(const std::string& owner) {
  bool any = false;
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->second == owner) {
      it = held_.erase(it);
      any = true;
    } else {
      ++it;
    }
  }
  return any;
}

bool InhibitBook::Holds(const std::string& owner) const {
  for (const auto& [cookie, who] : held_)
    if (who == owner) return true;
  return false;
}

bool ListsIdle(std::string_view blockInhibited) {
  while (!blockInhibited.empty()) {
    const std::size_t colon = blockInhibited.find(':');
    if (blockInhibited.substr(0, colon) == "idle") return true;
    if (colon == std::string_view::npos) break;
    blockInhibited.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace tolva
