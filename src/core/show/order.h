// The picture order without repeats (the option norepeat=1): every picture of
// the list comes once, in a random order, before any comes again, and a new
// round never begins with the picture that ended the round before.
//
// A round is kept as the pictures shown in it so far. The rest of its order is
// drawn one picture at a time, evenly among the pictures of the list not shown
// yet: the same random order as a shuffle made up front, that lets the list
// change under a round. A picture added to the list is one not shown yet and
// joins the rest of the round; a picture taken out is never drawn and no
// longer holds the round open.
//
// Pictures are known by their path as the show's list holds it (folder lines
// expanded), through a 64-bit key of the path.
//
// The round lives in a small file in tolva's state folder, so that it goes on
// after a restart, and so that the shows that run at once (one per monitor,
// in one process or in several) draw from the one round and so show
// different pictures: each draw reads the file, draws and writes it back
// while it holds a lock that every show takes. Each list has a file of its
// own, named after the path of the settings file that holds the list: lists
// used in turn (a portable copy's and the user's own) keep their own rounds,
// and a list edited keeps its round going. Files of lists not drawn from for
// 90 days are removed. The round functions are pure (RoundText, ParseRound,
// DrawUnshown); PictureOrder does the file's part.
//
// The state folder may sit on a share that stops answering. The show then
// draws off its window's thread (PictureOrder::Next), and when the file does
// not answer in time, from the round the process holds in memory
// (NextInMemory): the pictures keep coming and the window keeps taking input.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolva {

// A picture's key: a 64-bit hash of its path, never 0.
using PictureKey = std::uint64_t;
PictureKey KeyOf(std::string_view path);

struct Round {
  // The pictures shown in this round, in the order shown.
  std::vector<PictureKey> Shown;
  // The picture shown last, in this round or at the end of the one before; 0
  // before any.
  PictureKey Last = 0;

  bool operator==(const Round&) const = default;
};

// Draws the next picture of `keys` (the list's pictures in list order; one
// key may stand at several places), returns its place in the list and enters
// it in `round`. random(n) gives a number from 0 to n - 1 and is called
// exactly once per draw.
// - The draw is among the places whose picture the round has not shown.
// - When the round has shown them all, a new round begins: Shown empties,
//   and its first picture is not Last (unless the list has no other).
// - Shown may hold pictures the list no longer has: they count for nothing;
//   once Shown is longer than the list, they are dropped, so that it never
//   grows much beyond the list's size.
// `keys` must not be empty.
std::size_t DrawUnshown(const std::vector<PictureKey>& keys, Round& round,
                        const std::function<int(int)>& random);

// The state file's text: a first line naming the format, the last picture,
// the pictures shown, one key a line in 16 hexadecimal digits, and a closing
// line with their number.
std::string RoundText(const Round& round);
// The round that RoundText wrote, or nothing when `text` is not exactly such
// a text (cut short, changed, another file): a damaged file means a new
// round.
std::optional<Round> ParseRound(std::string_view text);

// How long a show waits for a draw through the order's file before it draws
// from the round held in memory instead.
inline constexpr std::chrono::milliseconds kOrderFileWait{1500};
// How long an order file of a list not drawn from is kept.
inline constexpr std::chrono::hours kOrderFileKept{24 * 90};

// Removes the order files in `folder` (order-KEY, its order-KEY.lock, and the
// older single order and order.lock) last written more than `kept` before
// `now`, and lock files left without an order file for as long. Other files,
// and the file `keep`, stay.
void RemoveOldOrders(const std::string& folder, const std::string& keep,
                     std::chrono::system_clock::time_point now, std::chrono::hours kept = kOrderFileKept);

// The order of one list, that of the settings file `list`, kept in the file
// FileName(list) of `folder` (made when missing, with its lock file
// FileName(list) + ".lock" beside it).
class PictureOrder {
 public:
  PictureOrder(std::string folder, std::string_view list, const std::vector<std::string>& names);

  // The order file's name for the list of the settings file `list`:
  // "order-" and 16 hexadecimal digits of a key of its path.
  static std::string FileName(std::string_view list);

  // The next picture's place in the list, drawn through `random` (once per
  // call). Never fails, and waits only for the file system:
  // - A missing or damaged file means a new round.
  // - A lock held by another show for more than about a second is not waited
  //   for; the draw goes on without it (at worst a picture then comes twice
  //   in a round).
  // - When the file cannot be written (no folder, a read-only one, a full
  //   disk), the round goes on in the process's memory, shared by the
  //   process's shows, until a write succeeds again.
  // - When another draw of the process has held the file for kOrderFileWait,
  //   the draw is made in memory.
  // A file system that stops answering holds the call as long as it does:
  // the window's show calls it off its thread (see FileAnswers).
  std::size_t Next(const std::function<int(int)>& random);
  // A draw from the round the process holds (NextInMemory) without the file:
  // for a show whose draw through the file did not answer in time. The file
  // takes the round on at the next draw through it that answers.
  std::size_t NextInMemory(const std::function<int(int)>& random);
  // Whether draws through the file answer: false while one of the process
  // has been stuck in it for more than kOrderFileWait (the show then draws
  // in memory at once, rather than wait for each picture).
  bool FileAnswers() const;

  const std::string& Path() const { return path_; }

 private:
  std::string folder_, path_, lockPath_;
  std::vector<PictureKey> keys_;
  // The picture this order drew last: the last of the round before when a
  // round is lost with its file. Read and written under the process's
  // memory lock.
  PictureKey lastDrawn_ = 0;
};

}  // namespace tolva
