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
// while it holds a lock that every show takes. The round functions are pure
// (RoundText, ParseRound, DrawUnshown); PictureOrder does the file's part.
#pragma once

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

// The order of one list, kept in the file `order` of `folder` (made when
// missing, with the lock file `order.lock` beside it).
class PictureOrder {
 public:
  PictureOrder(std::string folder, const std::vector<std::string>& names);

  // The next picture's place in the list, drawn through `random` (once per
  // call). Never fails and never waits long:
  // - A missing or damaged file means a new round.
  // - A lock held by another show for more than about a second is not waited
  //   for; the draw goes on without it (at worst a picture then comes twice
  //   in a round).
  // - When the file cannot be written (no folder, a read-only one, a full
  //   disk), the round goes on in the process's memory, shared by the
  //   process's shows, until a write succeeds again.
  std::size_t Next(const std::function<int(int)>& random);

  const std::string& Path() const { return path_; }

 private:
  std::string folder_, path_, lockPath_;
  std::vector<PictureKey> keys_;
  // The picture this order drew last: the last of the round before when a
  // round is lost with its file.
  PictureKey lastDrawn_ = 0;
};

}  // namespace tolva
