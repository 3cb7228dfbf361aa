// Work on a bitmap's rows where each row depends on its inputs alone (a
// resample, an enlargement, a colour conversion): two threads take half the
// rows each where there are two processors, so a photo is ready sooner.
// Either way every row comes out the same.
#pragma once

#include <cstdint>
#include <functional>

#include "raster/bitmap.h"

namespace tolva {

// Below this many rows one thread does all.
inline constexpr int kRowsToShare = 256;

// Runs `work(from, to)` over the rows 0 to `rows`: on two threads, half each,
// when there are at least kRowsToShare rows and two processors (and a thread
// to be had); else on this thread alone. Returns once every row is done; what
// either half throws (memory, say) is thrown on, after both have ended.
void ShareRows(int rows, const std::function<void(int from, int to)>& work);

// What is done to each row of a picture once it is made (a colour
// conversion, say): the row's pixels and its width.
using RowFinish = std::function<void(std::uint32_t* row, int width)>;

// `finish` done to every row of the bitmap (nothing when it is empty),
// shared between two threads as ShareRows shares.
void FinishRows(TBitmap& bmp, const RowFinish& finish);

}  // namespace tolva
