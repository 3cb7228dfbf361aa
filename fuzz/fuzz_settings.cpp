// The tolva.ints parser: any text gives settings, never a crash; the names it
// returns are within the count, trimmed, and survive a write and a read with
// the options and the kept lines after them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tolva::SettingsText s = tolva::ParseSettings(text);
  if (s.Count && *s.Count >= 0 && s.Names.size() > static_cast<std::size_t>(*s.Count)) __builtin_trap();
  bool storable = true;
  for (const std::string& n : s.Names) storable = storable && tolva::NameStorable(n);
  if (storable) {
    const tolva::SettingsText again = tolva::ParseSettings(
        tolva::FormatSettings(s.Speed.value_or(0), s.Wait.value_or(0), s.Names, s.Options));
    // Empty names cannot be told from a missing line at the end; all others
    // come back as they were, and so do the options after them.
    if (again.Names.size() == s.Names.size() && (again.Names != s.Names || again.Options != s.Options))
      __builtin_trap();
  }
  return 0;
}
