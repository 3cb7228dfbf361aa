// The command line and XSCREENSAVER_WINDOW as a daemon or a user gives them:
// the input is split at NUL bytes into arguments, the last piece being the
// variable. Any of them gives a run mode, never a crash, and an invalid one
// with the reason; a window id comes back only when it parses, and never as
// 0 in a named window.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/runmode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) pieces.emplace_back();
    else pieces.back() += static_cast<char>(data[i]);
  }
  const std::string env = pieces.back();
  pieces.pop_back();
  const tolva::RunRequest r = tolva::ChooseRun(pieces, env.c_str());
  // An error says why the mode is invalid, and only then is there one.
  if ((r.Mode == tolva::RunMode::Invalid) == r.Error.empty()) __builtin_trap();
  for (const std::string& p : pieces) {
    const auto id = tolva::ParseWindowId(p);
    if (id && (*id == 0 || *id > 0xFFFFFFFFul)) __builtin_trap();
  }
  return 0;
}
