/*
 * Checks settings from text to disk and back. ParseSettings turns a file's text into names,
 * numbers and options, and FormatSettings turns these into text again, so the first tests work in
 * memory and compare the two directions. The later ones put real files, links, fifos and modes in
 * a ScratchDir of their own, then call ReadSettingsFile, SaveSettingsFile, LocateSettings or a
 * Show that reads its settings. Cases that hang on permissions or a full disk go through AsUser,
 * because root would pass them by; the last test kills a saving process at scattered moments to
 * see what is left on disk.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "config/settings.h"
#include "fixtures.h"
#include "show/show.h"

namespace fs = std::filesystem;
using namespace tolva;

namespace {

using test::ScratchDir;
using test::Slurp;

// What stat says of `path` (all zero when there is nothing).
struct stat Stat(const std::string& path) {
  // The braces zero the struct, so a failed stat, whose result is not looked at, leaves zeros.
  // stat follows links: for a link this describes the file at its end.
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

// What AsUser returns when the child could not become the user.
constexpr int kChildFailed = 100;

// `body` in a child process, run as a user whom file permissions bind: root
// (as the tests run here and in CI) reads and writes any file in any
// directory, so root's child becomes the user nobody. A size limit other
// than RLIM_INFINITY stops the child's writes at that many bytes, as a full
// disk would. Returns what `body` returned (below kChildFailed).
int AsUser(const std::function<int()>& body, rlim_t sizeLimit = RLIM_INFINITY) {
  // The child works on a copy of the parent's memory, so `body` may capture by reference, but
  // whatever it changes there is lost. Only its exit status and its effects on disk come back; a
  // failed EXPECT inside it would go unnoticed.
  const pid_t child = ::fork();
  if (child == 0) {
    // The order matters: the groups and the group id have to be dropped while the process is still
    // root, as after setuid it may no longer change them. A run that is not root skips this and
    // keeps its own user, whom permissions bind already.
    if (::geteuid() == 0) {
      const struct passwd* nobody = ::getpwnam("nobody");
      if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
          ::setuid(nobody->pw_uid) != 0)
        ::_exit(kChildFailed);
    }
    // Without the ignored SIGXFSZ the first write past the limit would kill the child, and the
    // parent would report kChildFailed instead of what the save made of the error.
    const struct rlimit limit = {sizeLimit, sizeLimit};
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
    // The child leaves through _exit on every path. Returning would let it run the remaining tests
    // a second time, and exit would flush output buffers copied from the parent.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(kChildFailed);
    ::_exit(body());
  }
  int status = 0;
  // A child ended by a signal has no exit status and counts as failed too. An exit status holds 8
  // bits, so `body` has to return a small non-negative number, and one below 100 to be told from
  // kChildFailed.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return kChildFailed;
  return WEXITSTATUS(status);
}

}  // namespace

// The conversion skips leading blanks, takes one sign and reads digits up to the first other
// character. Without a digit right there the result is 0, so "- 5" gives 0 and not -5, and a
// number too large for int stops at the nearest end of its range.
TEST(SettingsNumber, ReadsLikeTheTextToIntegerConversion) {
  const struct {
    const char* line;
    int value;
  } cases[] = {
      {"16", 16},
      {"  7abc", 7},
      {"+12", 12},
      {"-1", -1},
      {"", 0},
      {"abc", 0},
      {"\t 3\r", 3},
      {"25", 25},
      {"007", 7},
      {"- 5", 0},
      {"99999999999999", 2147483647},
      {"-99999999999999", -2147483647 - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseNumber(c.line), c.value) << '"' << c.line << '"';
}

// Characters up to and including the blank are cut at the ends, while the blank inside "a b"
// stays. The bytes have to be compared as unsigned: as signed char, those above 127 are negative
// and would look like control characters.
TEST(SettingsName, TrimsControlCharactersAndBlanksAtBothEndsOnly) {
  EXPECT_EQ(TrimName("  /home/a b/c.jpg \r"), "/home/a b/c.jpg");
  EXPECT_EQ(TrimName("\t\x01/x\x1f"), "/x");
  // Bytes above 127 are parts of UTF-8 names, not blanks.
  EXPECT_EQ(TrimName("/写真/\xe3\x80\x80"), "/写真/\xe3\x80\x80");
  EXPECT_TRUE(NameStorable("/home/a b/c.jpg"));
  // A name is storable if it comes back the same after being written on a line of its own:
  // trimming would shorten "/trail ", and "/a\nb" would return as two lines. The empty name is the
  // one in this list that passes, hence the comparison with empty().
  for (const char* bad : {" /lead", "/trail ", "/a\nb", "/tab\t", ""})
    EXPECT_EQ(NameStorable(bad), std::string(bad).empty()) << bad;
}

TEST(SettingsFormat, ParsesWhatItWrites) {
  // The empty name takes a line of its own and is counted, so the names after it keep their
  // places.
  const std::vector<std::string> names = {"/p/one.jpg", "/p/two words.bmp", "", "/p/三.JPG"};
  const std::string text = FormatSettings(16, 10, names);
  // The first line is the number of names, then come speed, wait and one name a line. There is no
  // line break at the end, which is why an empty list ends right after its wait.
  EXPECT_EQ(text, "4\n16\n10\n/p/one.jpg\n/p/two words.bmp\n\n/p/三.JPG");
  const SettingsText st = ParseSettings(text);
  EXPECT_EQ(st.Count, 4);
  EXPECT_EQ(st.Speed, 16);
  EXPECT_EQ(st.Wait, 10);
  EXPECT_EQ(st.Names, names);
  EXPECT_EQ(FormatSettings(3, 4, {}), "0\n3\n4");
}

TEST(SettingsFormat, TableOfFiles) {
  // One slash and 4094 letters are 4095 bytes, which with the closing null fill Linux's PATH_MAX
  // of 4096.
  const std::string longName = "/" + std::string(4094, 'x');  // as long as Linux allows
  const struct {
    const char* what;
    std::string text;
    // An empty optional means the text ended before that line, which differs from a line that
    // reads as 0. The count is reported as written, even when negative or beyond the names; Names
    // holds at most that many and stops where the text does, so a count of 2147483647 over one
    // name yields one name.
    std::optional<int> count, speed, wait;
    std::vector<std::string> names;
  } cases[] = {
      {"CR LF line breaks", "2\r\n16\r\n10\r\n/a.jpg\r\n/b.bmp", 2, 16, 10, {"/a.jpg", "/b.bmp"}},
      {"blanks around a name", "1\n1\n1\n   /x y.jpg  ", 1, 1, 1, {"/x y.jpg"}},
      {"more names than the count", "1\n5\n5\n/a\n/b\n/c", 1, 5, 5, {"/a"}},
      {"count beyond the names", "5\n5\n5\n/a\n/b", 5, 5, 5, {"/a", "/b"}},
      {"negative count", "-3\n5\n5\n/a", -3, 5, 5, {}},
      {"huge count", "2147483647\n5\n5\n/a", 2147483647, 5, 5, {"/a"}},
      {"ends before line 3", "1\n5", 1, 5, std::nullopt, {}},
      {"empty file", "", std::nullopt, std::nullopt, std::nullopt, {}},
      {"trailing line break", "1\n2\n3\n/a\n", 1, 2, 3, {"/a"}},
      {"name longer than any fixed buffer", "2\n1\n1\n" + longName + "\n/next", 2, 1, 1, {longName, "/next"}},
      {"letters after digits", "0\n7fast\n3x", 0, 7, 3, {}},
  };
  for (const auto& c : cases) {
    const SettingsText st = ParseSettings(c.text);
    EXPECT_EQ(st.Count, c.count) << c.what;
    EXPECT_EQ(st.Speed, c.speed) << c.what;
    EXPECT_EQ(st.Wait, c.wait) << c.what;
    EXPECT_EQ(st.Names, c.names) << c.what;
  }
}

// Option lines after the names: what each file means, what a save writes
// back (the options that are on, then every other line in its order), and
// that the saved text reads back the same and saves again unchanged.
TEST(SettingsOptions, TableOfFilesWithAndWithoutOptionLines) {
  // The count decides where the names end, and lines are looked at as options just after that. In
  // "3\n16\n10\n/a\nfit=1" the count of 3 still covers the last line, so "fit=1" becomes the
  // second name, Fit stays off, and the save writes the true count, 2.
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> names;
    bool fit, norepeat, allmonitors;
    // Lines that are neither blank nor a known option with the value 0 or 1. An option is matched
    // with the blanks around it cut, so "  fit=1 \t" sets Fit, but a kept line holds on to its
    // leading blanks, as " hello  world" shows.
    std::vector<std::string> kept;
    std::string saved;  // empty: the text itself
  } cases[] = {
      {"seed format", "2\n16\n10\n/a.jpg\n/b.bmp", {"/a.jpg", "/b.bmp"}, false, false, false, {}, ""},
      {"empty list", "0\n3\n4", {}, false, false, false, {}, ""},
      {"all three", "1\n16\n10\n/a\nfit=1\nnorepeat=1\nallmonitors=1", {"/a"}, true, true, true, {}, ""},
      {"one option", "1\n16\n10\n/a\nallmonitors=1", {"/a"}, false, false, true, {}, ""},
      {"in another order",
       "1\n16\n10\n/a\nallmonitors=1\nfit=1",
       {"/a"},
       true,
       false,
       true,
       {},
       "1\n16\n10\n/a\nfit=1\nallmonitors=1"},
      {"off is written as no line",
       "1\n16\n10\n/a\nfit=0\nnorepeat=0",
       {"/a"},
       false,
       false,
       false,
       {},
       "1\n16\n10\n/a"},
      {"a later line wins", "1\n16\n10\n/a\nfit=1\nfit=0", {"/a"}, false, false, false, {}, "1\n16\n10\n/a"},
      {"a later line wins on",
       "1\n16\n10\n/a\nfit=0\nfit=1",
       {"/a"},
       true,
       false,
       false,
       {},
       "1\n16\n10\n/a\nfit=1"},
      {"fit=2 is not fit's", "1\n16\n10\n/a\nfit=2", {"/a"}, false, false, false, {"fit=2"}, ""},
      {"fit= is not fit's", "1\n16\n10\n/a\nfit=", {"/a"}, false, false, false, {"fit="}, ""},
      {"names are exact",
       "1\n16\n10\n/a\nFIT=1\nfit = 1\nfit=01",
       {"/a"},
       false,
       false,
       false,
       {"FIT=1", "fit = 1", "fit=01"},
       ""},
      {"blanks around a line",
       "1\n16\n10\n/a\n  fit=1 \t",
       {"/a"},
       true,
       false,
       false,
       {},
       "1\n16\n10\n/a\nfit=1"},
      {"unknown options kept in order",
       "1\n16\n10\n/a\nzoom=2\nfit=1\ncolour=blue",
       {"/a"},
       true,
       false,
       false,
       {"zoom=2", "colour=blue"},
       "1\n16\n10\n/a\nfit=1\nzoom=2\ncolour=blue"},
      {"garbage kept as it is",
       "1\n16\n10\n/a\n hello  world\n\x01=\xff",
       {"/a"},
       false,
       false,
       false,
       {" hello  world", "\x01=\xff"},
       ""},
      {"names beyond the count kept", "1\n5\n5\n/a\n/b\n/c", {"/a"}, false, false, false, {"/b", "/c"}, ""},
      {"blank lines not kept",
       "1\n16\n10\n/a\n\nfit=1\n   \n\n",
       {"/a"},
       true,
       false,
       false,
       {},
       "1\n16\n10\n/a\nfit=1"},
      {"CR LF line breaks",
       "1\r\n16\r\n10\r\n/a\r\nfit=1\r\nzoom=2\r\n",
       {"/a"},
       true,
       false,
       false,
       {"zoom=2"},
       "1\n16\n10\n/a\nfit=1\nzoom=2"},
      {"a name that looks like an option", "1\n16\n10\nfit=1", {"fit=1"}, false, false, false, {}, ""},
      {"options of an empty list", "0\n16\n10\nfit=1", {}, true, false, false, {}, ""},
      {"negative count",
       "-2\n16\n10\nnorepeat=1\n/a",
       {},
       false,
       true,
       false,
       {"/a"},
       "0\n16\n10\nnorepeat=1\n/a"},
      {"file ends within the names",
       "3\n16\n10\n/a\nfit=1",
       {"/a", "fit=1"},
       false,
       false,
       false,
       {},
       "2\n16\n10\n/a\nfit=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SettingsText st = ParseSettings(c.text);
    EXPECT_EQ(st.Names, c.names);
    EXPECT_EQ(st.Options.Fit, c.fit);
    EXPECT_EQ(st.Options.NoRepeat, c.norepeat);
    EXPECT_EQ(st.Options.AllMonitors, c.allmonitors);
    EXPECT_EQ(st.Options.Kept, c.kept);
    // Speed and Wait may be dereferenced because every row has its three number lines; a shorter
    // text would leave them empty.
    const std::string saved = FormatSettings(*st.Speed, *st.Wait, st.Names, st.Options);
    // An empty `saved` cannot be mistaken for a real expectation, since even an empty list is
    // saved as three lines.
    EXPECT_EQ(saved, c.saved.empty() ? c.text : c.saved);
    // The second pass works because the count written is the number of names held. Were the file's
    // own count written back, one beyond the names would swallow the option lines that follow as
    // names.
    const SettingsText again = ParseSettings(saved);
    EXPECT_EQ(again.Names, st.Names);
    EXPECT_EQ(again.Options, st.Options);
    EXPECT_EQ(FormatSettings(*again.Speed, *again.Wait, again.Names, again.Options), saved);
  }
}

// The fill's line reads like the other options' and is written after them.
TEST(SettingsOptions, FillLineReadAndWrittenAfterTheOthers) {
  // Here too the last of several lines wins, so fill=1 followed by fill=0 leaves nothing to write.
  // A value other than 0 or 1, or another case as in FILL=1, makes the line an unknown one that is
  // kept.
  const struct {
    std::string text;
    bool fill;
    std::vector<std::string> kept;
    std::string saved;
  } cases[] = {
      {"1\n16\n10\n/a\nfill=1\nfit=1", true, {}, "1\n16\n10\n/a\nfit=1\nfill=1"},
      {"1\n16\n10\n/a\nfill=1\nallmonitors=1\nzoom=2",
       true,
       {"zoom=2"},
       "1\n16\n10\n/a\nallmonitors=1\nfill=1\nzoom=2"},
      {"1\n16\n10\n/a\nfill=1\nfill=0", false, {}, "1\n16\n10\n/a"},
      {"1\n16\n10\n/a\nfill=2\nFILL=1", false, {"fill=2", "FILL=1"}, "1\n16\n10\n/a\nfill=2\nFILL=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const SettingsText st = ParseSettings(c.text);
    EXPECT_EQ(st.Options.Fill, c.fill);
    EXPECT_EQ(st.Options.Kept, c.kept);
    EXPECT_EQ(FormatSettings(*st.Speed, *st.Wait, st.Names, st.Options), c.saved);
  }
}

// The look options: each read on its own, written in the one order whatever
// the file's, and kept apart from the older options and the unknown lines.
TEST(SettingsOptions, FillCaptionAndClockLines) {
  // Taken with the tables above, the written order is fit, norepeat, allmonitors, fill, caption,
  // clock, then the kept lines. "caption=0" is understood and dropped, whereas "Clock=1" and
  // "clock=yes" are unknown and must survive the save.
  const struct {
    const char* what;
    std::string text;
    bool fill, caption, clock;
    std::string saved;  // empty: the text itself
  } cases[] = {
      {"caption", "1\n16\n10\n/a\ncaption=1", false, true, false, ""},
      {"clock", "1\n16\n10\n/a\nclock=1", false, false, true, ""},
      {"fill", "1\n16\n10\n/a\nfill=1", true, false, false, ""},
      {"all, in another order, among others", "1\n16\n10\n/a\nclock=1\nzoom=2\ncaption=1\nfit=1\nfill=1",
       true, true, true, "1\n16\n10\n/a\nfit=1\nfill=1\ncaption=1\nclock=1\nzoom=2"},
      {"off and misspelt", "1\n16\n10\n/a\ncaption=0\nClock=1\nclock=yes", false, false, false,
       "1\n16\n10\n/a\nClock=1\nclock=yes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SettingsText st = ParseSettings(c.text);
    EXPECT_EQ(st.Options.Fill, c.fill);
    EXPECT_EQ(st.Options.Caption, c.caption);
    EXPECT_EQ(st.Options.Clock, c.clock);
    EXPECT_EQ(FormatSettings(*st.Speed, *st.Wait, st.Names, st.Options), c.saved.empty() ? c.text : c.saved);
  }
}

// A speed or wait index outside 0 to 20 becomes the default 10 and is not pulled to the nearest
// end: 25 and -1 both give 10, while 0 and 20 stand. A missing line gives 10 as well, and the
// count is brought between 0 and the number of names found.
TEST(SaverSettings, AppliesTheShowsRules) {
  ScratchDir d;
  const struct {
    const char* what;
    const char* text;  // null: no file
    int count, speed, wait;
  } cases[] = {
      {"no file", nullptr, 0, 10, 10},
      {"indices out of range", "0\n25\n-1", 0, 10, 10},
      {"indices at the ends", "0\n0\n20", 0, 0, 20},
      {"count beyond the names", "3\n1\n2\n/a\n/b", 2, 1, 2},
      {"negative count", "-2\n1\n2\n/a", 0, 1, 2},
      {"file ends early", "1\n4", 0, 4, 10},
  };
  for (const auto& c : cases) {
    // missing.ints is not created anywhere in this test, so the row with the null text meets a
    // path with no file.
    const std::string path = c.text ? d.Write("tolva.ints", c.text) : (d.dir / "missing.ints").string();
    Show s(800, 600, path);
    s.ReadSettings();
    EXPECT_EQ(s.PictureCount, c.count) << c.what;
    // Both have to agree, as a picture index drawn below PictureCount must lie within
    // PictureNames.
    EXPECT_EQ(static_cast<int>(s.PictureNames.size()), c.count) << c.what;
    EXPECT_EQ(s.SpeedIndex, c.speed) << c.what;
    EXPECT_EQ(s.WaitIndex, c.wait) << c.what;
  }
}

TEST(SettingsRead, TellsAMissingFileFromOneThatCannotBeRead) {
  ScratchDir d;
  using O = SettingsRead::Outcome;
  const std::string plain = d.Write("plain.ints", "0\n1\n2");
  d.Write("private.ints", "1\n2\n3\n/mine");
  // Write permission for the owner and nothing else: refused to the user nobody as one of the
  // others, and also to the owner when the tests do not run as root.
  fs::permissions(d.dir / "private.ints", fs::perms(0200));
  // Lets the user nobody pass through the directory, so that the refusal comes from the file's own
  // mode.
  fs::permissions(d.dir, fs::perms(0755));
  fs::create_directory(d.dir / "dir.ints");
  // A plain open for reading waits on a fifo until a writer comes. There is none here, so a reader
  // that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo((d.dir / "fifo.ints").c_str(), 0600), 0);
  fs::create_symlink("gone.ints", d.dir / "dangling.ints");
  fs::create_symlink("loop.ints", d.dir / "loop.ints");
  // Sparse files, as long as the limit and one byte longer.
  fs::resize_file(d.Write("limit.ints", "0\n1\n2"), kMaxSettingsBytes);
  fs::resize_file(d.Write("large.ints", "0\n1\n2"), kMaxSettingsBytes + 1);
  // Missing covers each way of nothing being there: no entry, a link to nothing, and a path that
  // runs through a plain file. Error holds the errno where the system refused; it is 0 for the
  // fifo and the large file, which the reader turns down by its own rules, and ReadProblem then
  // needs words of its own.
  const struct {
    const char* name;
    O result;
    int error;
    bool tooLarge;
    const char* problem;  // ReadProblem's words, for an unreadable one
  } cases[] = {
      {"plain.ints", O::Read, 0, false, ""},
      {"limit.ints", O::Read, 0, false, ""},
      {"none.ints", O::Missing, 0, false, ""},
      {"dangling.ints", O::Missing, 0, false, ""},
      {"plain.ints/below", O::Missing, 0, false, ""},
      {"dir.ints", O::Unreadable, EISDIR, false, "Is a directory"},
      {"fifo.ints", O::Unreadable, 0, false, "not a regular file"},
      {"loop.ints", O::Unreadable, ELOOP, false, "Too many levels of symbolic links"},
      {"large.ints", O::Unreadable, 0, true, "larger than 64 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SettingsRead read = ReadSettingsFile((d.dir / c.name).string());
    EXPECT_EQ(read.Result, c.result);
    EXPECT_EQ(read.Error, c.error);
    EXPECT_EQ(read.TooLarge, c.tooLarge);
    if (c.result == O::Unreadable) {
      EXPECT_EQ(ReadProblem(read), c.problem);
    }
  }
  EXPECT_EQ(ReadSettingsFile(plain).Text, "0\n1\n2");
  // The limit itself is still allowed, and the zero bytes that resize_file added after "0\n1\n2"
  // count as text.
  EXPECT_EQ(ReadSettingsFile((d.dir / "limit.ints").string()).Text.size(), kMaxSettingsBytes);
  // A file its reader may not read (root reads any).
  const std::string privatePath = (d.dir / "private.ints").string();
  // The check is made inside the child and comes back as 1. Both 0 and kChildFailed fail the
  // comparison, so a child that could not change its user does not pass unnoticed.
  EXPECT_EQ(AsUser([&] {
              const SettingsRead read = ReadSettingsFile(privatePath);
              return read.Result == O::Unreadable && read.Error == EACCES ? 1 : 0;
            }),
            1);
}

TEST(SaverSettings, AFileThatCannotBeReadMeansDefaults) {
  ScratchDir d;
  fs::create_directory(d.dir / "dir.ints");
  ASSERT_EQ(::mkfifo((d.dir / "fifo.ints").c_str(), 0600), 0);
  // The file starts with valid settings, so a reader that used the part below the limit would show
  // up with one picture and speed 2 instead of 0 and 10.
  fs::resize_file(d.Write("large.ints", "1\n2\n3\n/a"), kMaxSettingsBytes + 1);
  for (const char* name : {"dir.ints", "fifo.ints", "large.ints"}) {
    Show s(800, 600, (d.dir / name).string());
    s.ReadSettings();
    EXPECT_EQ(s.PictureCount, 0);
    EXPECT_EQ(s.SpeedIndex, 10);
  }
}

TEST(SettingsSave, ReplacesTheFileWhole) {
  ScratchDir d;
  // The old text is longer than the new, 10 bytes against 7, so a write over it that did not cut
  // the file would leave a tail behind.
  const std::string path = d.Write("tolva.ints", "9\n9\n9\n/old");
  ASSERT_TRUE(SaveSettingsFile(path, "0\n16\n10"));
  EXPECT_EQ(Slurp(path), "0\n16\n10");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(d.dir), fs::directory_iterator{}), 1);
}

TEST(SettingsSave, AReadOnlyFileStaysUntouched) {
  ScratchDir d;
  const std::string path = d.Write("tolva.ints", "1\n2\n3\n/keep");
  // The directory stays writable, so a rename over the file would succeed whatever the file's
  // mode, and root could open it for writing as well. The save has to look at the mode itself to
  // refuse.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
  EXPECT_FALSE(SaveSettingsFile(path, "0\n1\n1"));
  EXPECT_EQ(Slurp(path), "1\n2\n3\n/keep");
}

TEST(SettingsSave, MakesTheMissingDirectoriesPrivate) {
  ScratchDir d;
  // A new account: a home directory without .config, nor tolva in it.
  const fs::path home = d.dir / "home";
  fs::create_directory(home);
  // Set outright so that the umask has no say; the check at the end can then tell that the save
  // changed no directory it had not made.
  fs::permissions(home, fs::perms(0755));
  const fs::path path = home / ".config" / "tolva" / "tolva.ints";
  ASSERT_TRUE(SaveSettingsFile(path.string(), "0\n16\n10"));
  EXPECT_EQ(Slurp(path.string()), "0\n16\n10");
  for (const fs::path& made : {home / ".config", home / ".config" / "tolva"})
    EXPECT_EQ(fs::status(made).permissions(), fs::perms(0700)) << made;
  EXPECT_EQ(fs::status(home).permissions(), fs::perms(0755)) << "an existing directory stays";
}

TEST(SettingsSave, ALinkStaysALinkAndTheEndOfItsChainIsReplaced) {
  ScratchDir d;
  const fs::path repo = d.dir / "dotfiles", cfg = d.dir / "cfg";
  fs::create_directories(repo);
  fs::create_directories(cfg);
  const std::string real = d.Write("dotfiles/tolva.ints", "1\n2\n3\n/old");
  // The replacement is a new file, so it has to be given this mode by the save; 0640 would not
  // come about by default with a usual umask.
  fs::permissions(real, fs::perms(0640));
  const struct stat before = Stat(real);
  // cfg/tolva.ints -> ../dotfiles/current (relative) -> .../dotfiles/tolva.ints (absolute).
  fs::create_symlink("../dotfiles/current", cfg / "tolva.ints");
  fs::create_symlink(real, repo / "current");

  // A rename onto cfg/tolva.ints would replace the link itself, so the save has to follow the
  // chain first, reading a relative target from the directory of its link and not from the working
  // directory.
  ASSERT_TRUE(SaveSettingsFile((cfg / "tolva.ints").string(), "0\n16\n10"));
  ASSERT_TRUE(fs::is_symlink(cfg / "tolva.ints"));
  EXPECT_EQ(fs::read_symlink(cfg / "tolva.ints"), "../dotfiles/current");
  EXPECT_EQ(fs::read_symlink(repo / "current"), real);
  EXPECT_EQ(Slurp(real), "0\n16\n10");
  const struct stat after = Stat(real);
  // The old file exists until the rename, so the new one cannot have been given the same inode
  // number.
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a rename, not written over";
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // No temporary file is left on either side.
  EXPECT_EQ(std::distance(fs::directory_iterator(cfg), fs::directory_iterator{}), 1);
  // The two entries are the settings file and the link `current`.
  EXPECT_EQ(std::distance(fs::directory_iterator(repo), fs::directory_iterator{}), 2);

  // A dangling link: the file it names is made, the link stays.
  fs::create_symlink("../dotfiles/fresh.ints", cfg / "new.ints");
  ASSERT_TRUE(SaveSettingsFile((cfg / "new.ints").string(), "0\n1\n2"));
  EXPECT_TRUE(fs::is_symlink(cfg / "new.ints"));
  EXPECT_EQ(Slurp((repo / "fresh.ints").string()), "0\n1\n2");

  // A loop of links ends nowhere: nothing is saved, the links stay.
  fs::create_symlink("b", cfg / "a");
  fs::create_symlink("a", cfg / "b");
  // Each link leads to the other, so a walk along them without a limit on its steps would not
  // return.
  EXPECT_FALSE(SaveSettingsFile((cfg / "a").string(), "0\n1\n2"));
  EXPECT_EQ(fs::read_symlink(cfg / "a"), "b");
  EXPECT_EQ(fs::read_symlink(cfg / "b"), "a");
}

TEST(SettingsSave, NothingIsSavedBelowAFile) {
  ScratchDir d;
  // A file where a directory should be: nothing can be saved below it.
  const std::string file = d.Write("plain", "x");
  EXPECT_FALSE(SaveSettingsFile(file + "/tolva/tolva.ints", "0\n1\n1"));
  // The failed save must not clear the file out of the way to make room for a directory.
  EXPECT_EQ(Slurp(file), "x");
}

TEST(SettingsSave, AsAUserWhomPermissionsBind) {
  ScratchDir d;
  // The child runs as nobody and has to get through this directory to reach the cases below it.
  fs::permissions(d.dir, fs::perms(0755));
  const std::string old = "1\n2\n3\n/keep", text = "0\n16\n10";
  // Refused leaves the old file; CutShort is a failure reported after the
  // file was written in place up to the size limit.
  enum Outcome { Replaced, WrittenInPlace, Refused, CutShort };
  struct Case {
    const char* what;
    unsigned dirMode, fileMode;
    // The file lies in a second directory of dirMode, linked from one of 0555.
    bool linked;
    rlim_t sizeLimit;
    Outcome outcome;
  };
  // Replacing takes a writable directory, for the temporary file and the rename; writing in place
  // takes a writable file and is the fallback where the directory refuses. A write that stops part
  // way costs nothing in the first way, since it hits the temporary file, so with both writable
  // the save gives up and must not go on to the fallback, which would cut the good file.
  const Case cases[] = {
      {"only the file is writable", 0555, 0666, false, RLIM_INFINITY, WrittenInPlace},
      {"only the file is writable, the write stops part way", 0555, 0666, false, 4, CutShort},
      {"neither the directory nor the file is writable", 0555, 0444, false, RLIM_INFINITY, Refused},
      {"both writable, the write stops part way", 0777, 0666, false, 4, Refused},
      {"a link in a read-only directory to a file in a writable one", 0777, 0666, true, RLIM_INFINITY,
       Replaced},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A directory for each case, so that the modes set for one do not hinder the next.
    const fs::path dir = d.dir / std::to_string(n++);
    fs::create_directories(dir / "target");
    // The file is made before its directory's mode is set: with 0555 a user other than root could
    // no longer create it.
    const std::string file = d.Write(dir.filename() / "target" / "tolva.ints", old);
    fs::permissions(file, fs::perms(c.fileMode));
    fs::permissions(dir / "target", fs::perms(c.dirMode));
    std::string path = file;
    if (c.linked) {
      fs::create_directories(dir / "link");
      // The temporary file has to go beside the target here, as the link's own directory takes no
      // new entries.
      fs::create_symlink("../target/tolva.ints", dir / "link" / "tolva.ints");
      fs::permissions(dir / "link", fs::perms(0555));
      path = (dir / "link" / "tolva.ints").string();
    }
    const struct stat before = Stat(file);
    const int saved = AsUser([&] { return SaveSettingsFile(path, text) ? 1 : 0; }, c.sizeLimit);
    // Tells a child that could not be set up from a save that returned false.
    ASSERT_NE(saved, kChildFailed);
    EXPECT_EQ(saved == 1, c.outcome == Replaced || c.outcome == WrittenInPlace);
    if (c.linked) {
      EXPECT_TRUE(fs::is_symlink(path));
    }
    const struct stat after = Stat(file);
    if (c.outcome == Refused) {
      EXPECT_EQ(Slurp(file), old);
    } else if (c.outcome == CutShort) {
      // The limit of 4 bytes leaves "0\n16": the old text is gone and the new one incomplete,
      // which is why the save must report failure.
      EXPECT_EQ(Slurp(file), text.substr(0, c.sizeLimit));
    } else {
      EXPECT_EQ(Slurp(file), text);
      // Writing in place keeps the inode, a rename brings a new one; this shows which way the save
      // took.
      EXPECT_EQ(after.st_ino == before.st_ino, c.outcome == WrittenInPlace);
      // The umask may take bits from a newly created file, so a replaced one shows 0666 only if
      // the save sets the mode afterwards.
      EXPECT_EQ(after.st_mode & 07777, c.fileMode);
    }
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "target"), fs::directory_iterator{}), 1);
  }
}

TEST(SettingsPlace, BesideTheProgramFirstThenTheUsersOwn) {
  ScratchDir d;
  const fs::path withFile = d.dir / "portable", bare = d.dir / "installed";
  fs::create_directories(withFile);
  fs::create_directories(bare);
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // it is looked for.
  std::ofstream(withFile / "tolva.ints") << "0\n10\n10";
  // A link beside the program counts as present, even one whose target is gone.
  const fs::path linked = d.dir / "linked";
  fs::create_directories(linked);
  // The search has to look at the link itself, since a check that follows it would find nothing
  // and pass on to the user's own directory.
  fs::create_symlink(d.dir / "gone.ints", linked / "tolva.ints");

  // A null `xdg` or `home` stands for an unset variable. An XDG_CONFIG_HOME that is empty or
  // relative is passed over as if unset, and a home of "/home/u/" or "/" must not lead to a double
  // slash in the path.
  struct Case {
    const char* what;
    fs::path programDir;
    const char* xdg;
    const char* home;
    std::string path;
    SettingsPlace place;
  };
  const Case cases[] = {
      {"beside present", withFile, "/x/cfg", "/home/u", (withFile / "tolva.ints").string(),
       SettingsPlace::BesideProgram},
      {"beside a link", linked, "/x/cfg", "/home/u", (linked / "tolva.ints").string(),
       SettingsPlace::BesideProgram},
      {"XDG_CONFIG_HOME", bare, "/x/cfg", "/home/u", "/x/cfg/tolva/tolva.ints", SettingsPlace::ConfigHome},
      {"XDG_CONFIG_HOME unset", bare, nullptr, "/home/u", "/home/u/.config/tolva/tolva.ints",
       SettingsPlace::HomeConfig},
      {"XDG_CONFIG_HOME empty", bare, "", "/home/u/", "/home/u/.config/tolva/tolva.ints",
       SettingsPlace::HomeConfig},
      {"XDG_CONFIG_HOME relative", bare, "cfg", "/home/u", "/home/u/.config/tolva/tolva.ints",
       SettingsPlace::HomeConfig},
      {"home is the root", bare, nullptr, "/", "/.config/tolva/tolva.ints", SettingsPlace::HomeConfig},
  };
  for (const Case& c : cases) {
    const SettingsLocation at = LocateSettings(c.programDir.string(), c.xdg, c.home);
    EXPECT_EQ(at.Path, c.path) << c.what;
    EXPECT_EQ(at.Place, c.place) << c.what;
  }
}

TEST(SettingsSave, AKilledSaveLeavesTheOldListOrTheNewAndTheNextSaveClearsItsLeftovers) {
  ScratchDir d;
  // Two lists of different lengths, so a file cut short or mixed shows.
  const std::string before = FormatSettings(3, 7, {"/pictures/a.jpg", "/pictures/b.png"});
  std::vector<std::string> many;
  for (int i = 0; i < 200; ++i) many.push_back("/pictures/holiday/IMG_" + std::to_string(i) + ".JPG");
  const std::string after = FormatSettings(12, 4, many);
  const std::string path = (d.dir / "tolva.ints").string();
  // Puts a whole list in place, so that even a child killed before its first save leaves something
  // valid to read.
  ASSERT_TRUE(SaveSettingsFile(path, before));

  // A fixed seed repeats the same delays in every run, though where in a save each kill lands
  // still depends on the scheduler.
  unsigned seed = 20261217;
  int killedWithLeftover = 0;
  for (int round = 0; round < 1000; ++round) {
    const pid_t saver = ::fork();
    ASSERT_GE(saver, 0);
    // The loop has no end, so the child does not get back into the test; SIGKILL gives it no
    // chance to clean up either.
    if (saver == 0) {
      // Saves the two lists in turn until it is killed.
      for (bool next = true;; next = !next) SaveSettingsFile(path, next ? after : before);
    }
    // Unsigned arithmetic wraps around by definition. The low bits of such a generator repeat
    // after few steps, so the delay is taken from the upper 16.
    seed = seed * 1103515245u + 12345u;
    ::usleep((seed >> 16) % 3000);  // 0 to 3 ms: kills land all through a save
    ::kill(saver, SIGKILL);
    int status = 0;
    ::waitpid(saver, &status, 0);

    // Read after waitpid, when the child is certainly gone and can no longer rename a file between
    // the read and the checks.
    const std::string now = Slurp(path);
    ASSERT_TRUE(now == before || now == after)
        << "round " << round << ": " << now.size() << " bytes, neither list";
    const SettingsText parsed = ParseSettings(now);
    ASSERT_EQ(parsed.Names.size(), now == before ? 2u : 200u) << "round " << round;
    // More than one entry means the kill came while a temporary file lay beside the settings.
    if (std::distance(fs::directory_iterator(d.dir), fs::directory_iterator{}) > 1) ++killedWithLeftover;

    // The next save that succeeds leaves the file alone in its folder.
    ASSERT_TRUE(SaveSettingsFile(path, now == before ? after : before)) << "round " << round;
    // The save was made by the parent, so it got rid of a leftover that another process had made.
    ASSERT_EQ(std::distance(fs::directory_iterator(d.dir), fs::directory_iterator{}), 1)
        << "round " << round << ": a temporary file was left over";
  }
  // The kills did land in the middle of saves, not only between them.
  EXPECT_GT(killedWithLeftover, 0);
}
