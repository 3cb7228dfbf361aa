/*
 * Turns command line text into a run mode and a window id, reporting an unusable id as no value
 * instead of throwing.
 */
#include "runmode.h"

#include <QString>

namespace tolva {

RunMode ChooseRunMode(const std::vector<std::string>& args) {
  if (args.empty()) return RunMode::Settings;
  // A one-character argument such as "/" gives an empty key here, which matches no letter and ends
  // as Show.
  const QString key = QString::fromLocal8Bit(args[0].c_str()).mid(1, 1).toLower();
  if (key == QLatin1String("s")) return RunMode::Show;
  if (key == QLatin1String("p")) return RunMode::Preview;
  if (key == QLatin1String("c")) return RunMode::Settings;
  if (key == QLatin1String("a")) return RunMode::None;
  return RunMode::Show;
}

std::optional<unsigned long> ParseWindowId(const std::string& text) {
  std::size_t i = 0;
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  if (i >= text.size()) return std::nullopt;
  unsigned long long v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    // Checked after each digit, so v is below 2^32 before the next multiplication by at most 16
    // and cannot overflow 64 bits.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  if (v == 0) return std::nullopt;
  return static_cast<unsigned long>(v);
}

}  // namespace tolva
