// The run mode from the command line, as the system's saver mechanism starts
// the program: /s show, /p ID preview, /c settings, /a nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tolva {

enum class RunMode { Show, Preview, Settings, None };

// `args` without the program's name. The key is the second character of the
// first argument, lower-cased.
RunMode ChooseRunMode(const std::vector<std::string>& args);

// A host window id as X tools print it: decimal, or hexadecimal with 0x.
// Nothing for anything else, including 0 and values beyond 32 bits.
std::optional<unsigned long> ParseWindowId(const std::string& text);

}  // namespace tolva
