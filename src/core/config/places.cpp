#include "config/places.h"

#include <sstream>

namespace tolva {
namespace {

// HOME without trailing slashes; "/" and unset count as empty, so that
// paths under it do not start with "//".
std::string HomeDir(const char* home) {
  std::string h = home ? home : "";
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  if (h == "/") h.clear();
  return h;
}

// The base folder from an XDG_*_HOME variable: its value when absolute,
// otherwise HOME's `fallback`.
std::string XdgBase(const char* value, const char* home, const char* fallback) {
  if (value && value[0] == '/') return value;
  return HomeDir(home) + fallback;
}

// XDG_PICTURES_DIR's value in user-dirs.dirs, with $HOME put in; empty when
// the file names none, or names it in a form the desktop would not take.
std::string UserPicturesDir(const std::string& userDirs, const std::string& home) {
  std::istringstream lines(userDirs);
  std::string line, found;
  while (std::getline(lines, line)) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] == '#') continue;
    const std::string key = "XDG_PICTURES_DIR=\"";
    if (line.compare(i, key.size(), key) != 0) continue;
    i += key.size();
    const std::size_t end = line.find('"', i);
    if (end == std::string::npos) continue;
    std::string value = line.substr(i, end - i);
    if (value == "$HOME" || value.rfind("$HOME/", 0) == 0) value.replace(0, 5, home);
    else if (value.empty() || value[0] != '/') continue;
    found = value;  // the last line that names it wins, as the desktop reads it
  }
  while (found.size() > 1 && found.back() == '/') found.pop_back();
  return found;
}

}  // namespace

std::string PicturesFolder(const std::string& userDirs, const std::string& home, const IsFolder& isFolder) {
  std::string named = UserPicturesDir(userDirs, home);
  if (!named.empty() && isFolder(named)) return named;
  std::string usual = home + "/Pictures";
  if (!home.empty() && isFolder(usual)) return usual;
  return {};
}

std::string ChooserStartFolder(const std::string& remembered, const std::string& userDirs,
                               const std::string& home, const IsFolder& isFolder) {
  if (!remembered.empty() && isFolder(remembered)) return remembered;
  std::string pictures = PicturesFolder(userDirs, home, isFolder);
  if (!pictures.empty()) return pictures;
  return home.empty() ? std::string("/") : home;
}

std::string UserDirsPath(const char* xdgConfigHome, const char* home) {
  return XdgBase(xdgConfigHome, home, "/.config") + "/user-dirs.dirs";
}

std::string StateFolder(const char* xdgStateHome, const char* home) {
  return XdgBase(xdgStateHome, home, "/.local/state") + "/tolva";
}

std::string DialogStatePath(const char* xdgStateHome, const char* home) {
  return StateFolder(xdgStateHome, home) + "/dialog.ini";
}

}  // namespace tolva
