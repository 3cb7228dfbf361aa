// The tolva.ints settings file: a name count, the speed index, the
// display-wait index, then one picture path per line, then option lines.
//
// Option lines follow the names, one a line, as `name=value`: `fit=1`,
// `norepeat=1`, `allmonitors=1`, `fill=1`, `caption=1`, `clock=1` (a
// missing line or the value 0: off). A reader that stops after the count of
// names never sees them, so a list with options stays readable wherever only
// names are looked for.
// - The name and the value are compared exactly, after the blanks and
//   control characters at both ends of the line are dropped: `fit=1` and
//   `fit=0` are fit's lines; `FIT=1`, `fit=2`, `fit=`, `fit = 1` are not.
// - A later line of an option overrides an earlier one.
// - Every other line after the names, an unknown option or anything at all,
//   is kept as it is (without a carriage return before its line break) and
//   written back after the known options, in its order: a save never loses
//   it. Lines that are blank are not kept.
//
// The format functions are pure (text to values, values to text); the saver
// and the dialog apply their own rules to what was read. Reading and saving
// touch the file system and report failure instead of throwing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolva {

inline constexpr char kSettingsFileName[] = "tolva.ints";
// A settings file larger than this is not read (it would hold a list no one
// made by hand or through the dialog).
inline constexpr std::size_t kMaxSettingsBytes = 64u << 20;

// The options after the names.
struct SettingsOptions {
  // Pictures larger than the screen are scaled down to fit it (fit=1).
  bool Fit = false;
  // Every picture of the list is shown before any comes again (norepeat=1).
  bool NoRepeat = false;
  // The show covers every monitor (allmonitors=1).
  bool AllMonitors = false;
  // A picture smaller than the screen sits on a blurred, dimmed copy of
  // itself that covers the screen (fill=1).
  bool Fill = false;
  // While a photo holds, a line with the date it was taken and the place
  // (caption=1).
  bool Caption = false;
  // The time of day in a corner of the screen (clock=1).
  bool Clock = false;
  // The lines after the names that set none of the above, in file order.
  std::vector<std::string> Kept;

  bool operator==(const SettingsOptions&) const = default;
};

// The speed and wait lines are indexes into the show's tables (Show's
// SpeedTable and WaitTable), 0 to kSpeedWaitMax; the settings dialog's
// sliders run over the same range.
inline constexpr int kSpeedWaitMax = 20;

struct SettingsText {
  // Each number line: absent when the file ends before it.
  std::optional<int> Count, Speed, Wait;
  // The names that the file holds within its count, trimmed: never more than
  // Count, fewer when the file ends early, none for a count of 0 or below.
  std::vector<std::string> Names;
  // The lines after the names (after line Count + 3): none when the file
  // ends before them.
  SettingsOptions Options;
};

// A number line: leading white space skipped, an optional sign, then decimal
// digits up to the first other character; no digits gives 0. Values beyond
// the 32-bit range saturate.
int ParseNumber(std::string_view line);
// A name line without the leading and trailing characters of code 32 or below.
std::string TrimName(std::string_view line);
// Whether a name survives a write and a read unchanged.
bool NameStorable(std::string_view name);

SettingsText ParseSettings(std::string_view text);
// The file's text: count, speed, wait and the names, one per line, then a
// line for each option that is on (fit, norepeat, allmonitors, fill,
// caption, clock, in this order) and the kept lines; no line break after
// the last line. Without options on and lines kept, exactly the seed's
// format.
std::string FormatSettings(int speed, int wait, const std::vector<std::string>& names,
                           const SettingsOptions& options = {});

// The directory of the running program with its trailing separator followed
// by the settings file's name.
std::string SettingsPathBeside(const std::string& programDir);

// Where the settings live, and why there.
enum class SettingsPlace {
  BesideProgram,  // a tolva.ints beside the program exists: a portable copy
  ConfigHome,     // $XDG_CONFIG_HOME/tolva/tolva.ints
  HomeConfig,     // ~/.config/tolva/tolva.ints (XDG_CONFIG_HOME unset or relative)
};
struct SettingsLocation {
  std::string Path;
  SettingsPlace Place;
};
// The one rule for the settings' place: the file beside the program when it
// exists (a link counts, even one whose target is missing), otherwise the
// user's own. `xdgConfigHome` and `home` are the environment's values, null
// when unset; an XDG_CONFIG_HOME that is not an absolute path is ignored.
SettingsLocation LocateSettings(const std::string& programDir, const char* xdgConfigHome, const char* home);
// The same for the running program and its environment; the show and the
// dialog both take their file from here.
SettingsLocation ProgramSettings();
// The user's home directory: HOME, or the account's own when HOME is unset
// or empty (a daemon's bare environment); null when neither is known.
const char* AccountHome();

// What reading the settings file came to.
struct SettingsRead {
  enum class Outcome {
    Read,        // Text holds the file's bytes
    Missing,     // there is no file (a first start): the defaults apply
    Unreadable,  // something is there but could not be read, for Error or TooLarge
  };
  Outcome Result = Outcome::Missing;
  std::string Text;
  // Why an unreadable file was not read: the system's error number (EACCES,
  // EIO, EISDIR for a directory ...), 0 when it is larger than
  // kMaxSettingsBytes (TooLarge) or not a file (a pipe, a device).
  int Error = 0;
  bool TooLarge = false;
};

// Reads a regular file of at most kMaxSettingsBytes. A path that leads to
// nothing (no file, a dangling link, a file where a folder should be) is
// Missing; anything else that cannot be read is Unreadable.
SettingsRead ReadSettingsFile(const std::string& path);
// Why an unreadable file was not read, in the system's words ("Permission
// denied") or "larger than 64 MiB" or "not a regular file".
std::string ReadProblem(const SettingsRead& read);
// Makes the directories of `dir` that are missing, parents first, each with
// mode 0700 as the XDG base-directory rules ask of new directories (a new
// account has no ~/.config/tolva yet). Existing ones are left as they are.
bool MakeDirectories(const std::string& dir);
// Saves `text` as the settings file at `path`: written to a temporary file
// beside it, then renamed over it, every write and the close checked, so
// that on a failure the old file is left as it was and false comes back. A
// settings file that is not writable is not replaced. Missing directories on
// the way to a new file are made first, with mode 0700. When `path` is a
// symbolic link, the file at the end of its chain of links is the one
// replaced (the temporary file made beside it) and the links stay; a
// dangling link's target is made. When the directory takes no new file but
// the file exists and may be written, the file is written in place instead:
// not atomic, so a failure part way leaves it cut short, but still reported.
// A successful save also removes the temporary files that saves killed part
// way left beside the file. With `flush` the file and its directory are on
// the disk when it returns, so that the save survives a power cut; a file
// written anew at every picture, whose loss costs little, goes without.
bool SaveSettingsFile(const std::string& path, const std::string& text, bool flush = true);

}  // namespace tolva
