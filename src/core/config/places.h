// Where the settings dialog's choosers open, and where the dialog keeps what
// it remembers between runs. Pure functions of the environment's values and
// the files' text, so that each rule is tested as a table; the dialog
// gathers the inputs.
#pragma once

#include <functional>
#include <string>

namespace tolva {

using IsFolder = std::function<bool(const std::string& path)>;

// The user's pictures folder: XDG_PICTURES_DIR from the desktop's
// user-dirs.dirs (`userDirs`, the file's text: "$HOME/Pictures" or an
// absolute path in double quotes) when that folder exists, else
// HOME/Pictures when it exists, else empty.
std::string PicturesFolder(const std::string& userDirs, const std::string& home, const IsFolder& isFolder);

// Where a chooser opens: `remembered`, where the user last added something,
// while it still exists; else the pictures folder; else home.
std::string ChooserStartFolder(const std::string& remembered, const std::string& userDirs,
                               const std::string& home, const IsFolder& isFolder);

// The desktop's user-dirs.dirs: in $XDG_CONFIG_HOME, or in HOME/.config
// when that is unset or not absolute. Null values are unset variables.
std::string UserDirsPath(const char* xdgConfigHome, const char* home);

// The folder of what tolva keeps between runs: $XDG_STATE_HOME/tolva, or
// HOME/.local/state/tolva when XDG_STATE_HOME is unset or not absolute.
std::string StateFolder(const char* xdgStateHome, const char* home);

// The dialog's memory (the folder the user last added from, the file type
// last chosen): dialog.ini in the state folder.
std::string DialogStatePath(const char* xdgStateHome, const char* home);

}  // namespace tolva
