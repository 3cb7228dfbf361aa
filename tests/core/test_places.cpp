/*
 * Checks which folder a file chooser opens in, and the paths of the files that choice relies on.
 * The first test runs a table of cases, handing over the text of user-dirs.dirs and a predicate
 * that stands in for the disk. The second checks how paths are built from an XDG base folder and a
 * home folder, either of which may be unusable.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/places.h"

using namespace tolva;

namespace {

// The folder is called Bilder so that a result read from this text can't be confused with the
// ~/Pictures fallback.
const std::string kUserDirs =
    "# This file is written by xdg-user-dirs-update\n"
    "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
    "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";

}  // namespace

TEST(ChooserStartFolder, RememberedThenPicturesThenHome) {
  const struct {
    const char* what;
    std::string remembered, userDirs;
    std::set<std::string> folders;  // the folders that exist
    std::string expected;
  } cases[] = {
      {"no history: the desktop's pictures folder",
       "",
       kUserDirs,
       {"/home/u/Bilder", "/home/u/Pictures"},
       "/home/u/Bilder"},
      {"a remembered folder that exists",
       "/media/card/DCIM",
       kUserDirs,
       {"/media/card/DCIM", "/home/u/Bilder"},
       "/media/card/DCIM"},
      {"a remembered folder since removed",
       "/media/card/DCIM",
       kUserDirs,
       {"/home/u/Bilder"},
       "/home/u/Bilder"},
      {"no user-dirs.dirs: ~/Pictures", "", "", {"/home/u/Pictures"}, "/home/u/Pictures"},
      {"the named folder missing: ~/Pictures", "", kUserDirs, {"/home/u/Pictures"}, "/home/u/Pictures"},
      {"no pictures folder at all: home", "", kUserDirs, {}, "/home/u"},
      {"no pictures folder and a removed history: home", "/gone", "", {}, "/home/u"},
      {"an absolute path, the last line winning",
       "",
       "XDG_PICTURES_DIR=\"$HOME/Old\"\n  XDG_PICTURES_DIR=\"/data/photos/\"\n",
       {"/home/u/Old", "/data/photos"},
       "/data/photos"},
      {"commented out and relative lines do not count",
       "",
       "#XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_PICTURES_DIR=\"Bilder\"\n",
       {"/home/u/Bilder"},
       "/home/u"},
      {"an unterminated value does not count",
       "",
       "XDG_PICTURES_DIR=\"$HOME/Bilder\n",
       {"/home/u/Bilder"},
       "/home/u"},
      {"pictures set to home itself (the desktop's way of turning it off)",
       "",
       "XDG_PICTURES_DIR=\"$HOME/\"\n",
       {"/home/u"},
       "/home/u"},
  };
  for (const auto& c : cases) {
    // Home counts as a folder in each case, even with an empty set. Other paths must match a set
    // entry exactly, so "/data/photos/" is found only once its trailing slash is dropped.
    const IsFolder isFolder = [&](const std::string& p) { return c.folders.count(p) > 0 || p == "/home/u"; };
    EXPECT_EQ(ChooserStartFolder(c.remembered, c.userDirs, "/home/u", isFolder), c.expected) << c.what;
  }
}

TEST(ChooserStartFolder, FilesOfTheDesktopAndOfTheDialog) {
  EXPECT_EQ(UserDirsPath("/x/config", "/home/u"), "/x/config/user-dirs.dirs");
  // A null or relative base falls back to the default under home, and home's trailing slash must
  // not be doubled.
  EXPECT_EQ(UserDirsPath(nullptr, "/home/u/"), "/home/u/.config/user-dirs.dirs");
  EXPECT_EQ(UserDirsPath("relative", "/home/u"), "/home/u/.config/user-dirs.dirs");
  EXPECT_EQ(StateFolder("/x/state", "/home/u"), "/x/state/tolva");
  EXPECT_EQ(StateFolder("relative", "/home/u/"), "/home/u/.local/state/tolva");
  EXPECT_EQ(DialogStatePath("/x/state", "/home/u"), "/x/state/tolva/dialog.ini");
  EXPECT_EQ(DialogStatePath(nullptr, "/home/u"), "/home/u/.local/state/tolva/dialog.ini");
  // An empty base counts as unset, and a null home adds nothing, so the path starts at the root.
  EXPECT_EQ(DialogStatePath("", nullptr), "/.local/state/tolva/dialog.ini");
}
