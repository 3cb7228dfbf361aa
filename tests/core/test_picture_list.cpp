// Folder lines of the picture list: what a folder expands to, in which
// order, and what the walk leaves out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "picture/picture_list.h"
#include "show/show.h"

namespace tolva {
namespace {

namespace fs = std::filesystem;

// Builds small file trees on disk and compares what ExpandPictureList returns for them with exact,
// ordered lists. The fixture adds one helper that creates a file by relative name, so each test
// lays out its tree first and expands it afterwards. One test goes through Show instead, writing a
// settings file and reading it back, to tie the expansion to the list the show holds. The last
// test needs no disk, since it checks the name test on plain strings.
class Folders : public test::ScratchDirTest {
 protected:
  void Touch(const std::string& name) const {
    // An ofstream does not create missing directories, so without this a name like
    // "deep/1/2/3/z.bmp" would silently produce no file.
    fs::create_directories(fs::path(Path(name)).parent_path());
    // One byte is no decodable image, so the expansion has to accept files by name and kind, not
    // by content.
    std::ofstream(Path(name)) << "x";
  }
};

TEST_F(Folders, PicturesUnderAFolderInByteOrderOfTheirPaths) {
  for (const char* name : {"b.jpg",
                           "a.JPG",
                           "a/x.png",
                           "a.jpg",
                           "A.PNG",
                           "c.heic",
                           "d.WEBP",
                           "e.jpe",
                           "f.avif",
                           "g.heif",
                           "h.bmp",
                           "i.jpeg",
                           "deep/1/2/3/z.bmp",
                           "a-b.jpg",
                           "notes.txt",
                           "noext",
                           ".hidden.jpg",
                           ".hiddendir/y.jpg",
                           "gif/pic.gif",
                           "k.JXL",
                           "l.tif",
                           "empty/.keep"}) {
    Touch("root/" + std::string(name));
  }
  fs::create_directory(Path("root/jpg.jpg"));  // a folder named like a picture is searched, not listed
  Touch("root/jpg.jpg/inner.bmp");
  // Were this link followed during the walk, a/x.png would turn up a second time as
  // link-to-folder/x.png.
  fs::create_directory_symlink(Path("root/a"), Path("root/link-to-folder"));
  // A link back to its own parent: a walk that followed it would descend through root/loop/loop
  // and so on.
  fs::create_directory_symlink(Path("root"), Path("root/loop"));
  fs::create_symlink(Path("root/b.jpg"), Path("root/link-to-file.jpg"));
  fs::create_symlink(Path("root/missing.jpg"), Path("root/dangling.jpg"));
  // The ending fits but this is a pipe, not a regular file. It has to stay out of the list, as a
  // plain blocking open for reading would wait for a writer.
  ASSERT_EQ(::mkfifo(Path("root/fifo.jpg").c_str(), 0600), 0);

  const std::string r = Path("root/");
  // Whole paths are compared, not one directory level at a time. "-" (0x2D), "." (0x2E) and "/"
  // (0x2F) are neighbours in ASCII, so a-b.jpg precedes a.JPG, and a/x.png follows a.jpg. Capitals
  // sort before small letters, which puts A.PNG first and a.JPG ahead of a.jpg.
  const std::vector<std::string> expected = {r + "A.PNG",
                                             r + "a-b.jpg",
                                             r + "a.JPG",
                                             r + "a.jpg",
                                             r + "a/x.png",
                                             r + "b.jpg",
                                             r + "c.heic",
                                             r + "d.WEBP",
                                             r + "deep/1/2/3/z.bmp",
                                             r + "e.jpe",
                                             r + "f.avif",
                                             r + "g.heif",
                                             r + "gif/pic.gif",
                                             r + "h.bmp",
                                             r + "i.jpeg",
                                             r + "jpg.jpg/inner.bmp",
                                             r + "k.JXL",
                                             r + "link-to-file.jpg"};
  EXPECT_EQ(ExpandPictureList({Path("root")}), expected);
  // The same with a "/" after the folder's name.
  EXPECT_EQ(ExpandPictureList({Path("root/")}), expected);
  // The cap keeps the first pictures in that order.
  EXPECT_EQ(ExpandPictureList({Path("root")}, 3),
            std::vector<std::string>(expected.begin(), expected.begin() + 3));
  EXPECT_TRUE(IsPictureFolder(Path("root/link-to-folder")));  // named by the user: followed
  // The result keeps the link's own name in the path; it is not resolved to root/a/x.png.
  EXPECT_EQ(ExpandPictureList({Path("root/link-to-folder")}),
            std::vector<std::string>{Path("root/link-to-folder/x.png")});
}

TEST_F(Folders, FolderLinesAmongFilesExpandInPlace) {
  Touch("f/2.jpg");
  Touch("f/1.bmp");
  fs::create_directory(Path("empty"));
  Touch("g/only.png");
  fs::create_directory(Path("gone"));
  // Seven lines give seven entries: f adds one by becoming two pictures, and empty takes one away
  // by becoming none. f/2.jpg is listed by its folder and again by its own line, and both stay.
  const std::vector<std::string> lines = {"/p/first.jpg", Path("f"),       Path("empty"), "/p/missing.bmp",
                                          Path("g"),      Path("f/2.jpg"), Path("gone")};
  fs::remove(
      Path("gone"));  // vanished before the show started: a name that does not load, like a missing file
  EXPECT_EQ(ExpandPictureList(lines),
            (std::vector<std::string>{"/p/first.jpg", Path("f/1.bmp"), Path("f/2.jpg"), "/p/missing.bmp",
                                      Path("g/only.png"), Path("f/2.jpg"), Path("gone")}));
  // A list without folders comes back as it was, unreadable names and all.
  const std::vector<std::string> files = {"/p/a.jpg", "", "/p/a.jpg", Path("f/1.bmp"), "relative.txt"};
  // The repeated name, the empty one and the .txt all survive, so the ending filter and the
  // sorting apply to folder contents, not to lines naming files.
  EXPECT_EQ(ExpandPictureList(files), files);
}

TEST_F(Folders, AtMostOneHundredThousandPicturesPerFolder) {
  fs::create_directory(Path("many"));
  // Two more than the cap, so exactly the two highest numbers have to drop out.
  const int n = static_cast<int>(kMaxFolderPictures) + 2;
  char name[32];
  for (int i = 0; i < n; ++i) {
    // Zero padding makes byte order equal number order; unpadded, "10.jpg" would sort before
    // "9.jpg".
    std::snprintf(name, sizeof name, "%06d.jpg", i);
    const int fd = ::open(Path("many/" + std::string(name)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  Touch("few/a.jpg");
  const auto list = ExpandPictureList({Path("many"), Path("few")});
  // Fatal on mismatch, because the indexing below would run past the end of a shorter list.
  ASSERT_EQ(list.size(), kMaxFolderPictures + 1);  // the cap is per folder line
  EXPECT_EQ(list[0], Path("many/000000.jpg"));
  // Directories return entries in no promised order, so the cap must pick the lowest names rather
  // than the first ones read.
  EXPECT_EQ(list[kMaxFolderPictures - 1], Path("many/099999.jpg"));
  EXPECT_EQ(list.back(), Path("few/a.jpg"));
}

TEST_F(Folders, TheShowDrawsFromTheExpandedList) {
  Touch("pics/b.jpg");
  Touch("pics/a.bmp");
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // ReadSettings opens it. The last name has no newline after it and must still be read.
  std::ofstream(Path("tolva.ints")) << "3\n20\n20\n/p/x.jpg\n" << Path("pics") << "\n/p/y.jpg";
  Show s(640, 480, Path("tolva.ints"));
  s.ReadSettings();
  EXPECT_EQ(s.PictureNames,
            (std::vector<std::string>{"/p/x.jpg", Path("pics/a.bmp"), Path("pics/b.jpg"), "/p/y.jpg"}));
  // Counts pictures after expansion: three name lines, one of them a folder of two, make four.
  EXPECT_EQ(s.PictureCount, 4);
}

TEST(PictureExtension, AnyCaseOfTheKnownEndings) {
  // ".jpg" passes here although the folder walk skips .hidden.jpg, so leaving out dot names is the
  // walk's rule and not this function's.
  for (const char* yes : {"a.jpg", "A.JPG", "x.Jpeg", "x.jpe", "x.bmp", "x.PNG", "x.webp", "x.HEIC", "x.heif",
                          "x.Avif", ".jpg", "a.b.jpg", "x.jxl", "X.JXL", "a.gif", "A.GIF"}) {
    EXPECT_TRUE(HasPictureExtension(yes)) << yes;
  }
  // The last ending decides and must match in full: "a.jpg.txt" fails on .txt, "a.gifx" on the
  // extra letter, and "jpg" for want of a dot.
  for (const char* no : {"jpg", "a.jpg.txt", "a.gifx", "a.", "a", "a.jpgx", "a.tif", "a.jxl.txt", ""}) {
    EXPECT_FALSE(HasPictureExtension(no)) << no;
  }
}

}  // namespace
}  // namespace tolva
