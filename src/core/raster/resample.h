// Scaling a picture down to fit a screen, with the quality of a photo viewer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "raster/bitmap.h"
#include "raster/rows.h"

namespace tolva {

// The size of a width x height picture fitted into maxWidth x maxHeight: the
// picture's own size when it fits; otherwise the largest size inside the box
// with the picture's aspect, the side that limits it exactly as large as the
// box and the other rounded to the nearest integer (never past the box,
// never below 1). A box side of 0 or below means no limit that way.
TPoint FitInside(int width, int height, int maxWidth, int maxHeight);

// The picture resampled to width x height with a Lanczos filter of three
// lobes, widened by the scale when it shrinks, so that detail finer than
// the new pixels averages out instead of aliasing. Pixel centres map onto
// pixel centres (no shift of half a pixel); at the edges the filter's
// weights are taken over the pixels that are there. Colours are rounded
// and clamped to 0..255. An empty picture or target gives an empty bitmap.
// Throws std::bad_alloc when memory runs out.
TBitmap Resample(const TBitmap& picture, int width, int height);

// The rows of a picture that one thread writes top to bottom while another
// reads them: the writer tells how many rows are written, the reader waits
// for the rows it needs.
class ArrivingRows {
 public:
  // Rows 0 to `rows` are written.
  void Written(int rows);
  // No more rows come (the writer ended or failed).
  void Stop();
  // Waits until at least `rows` rows are written; how many are, or -1 when
  // the writer stopped short of them.
  int WaitFor(int rows);

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  int written_ = 0;
  bool stopped_ = false;
};

// Resample(picture, width, height), made while `write` fills the picture on
// this thread, top to bottom, telling `rows` as it goes (a decoder
// delivering its rows): a second thread resamples the rows as they come,
// and the rows left when `write` returns are shared between both threads.
// Every row comes out as Resample makes it; `finish`, when given, is done to
// each, on the thread that made it. What `write` throws is thrown on, once the second thread has ended.
// With one processor (or no thread to be had) the picture is written first
// and resampled after. Throws std::bad_alloc when memory runs out.
TBitmap ResampleAsWritten(const TBitmap& picture, int width, int height, ArrivingRows& rows,
                          const std::function<void()>& write, const RowFinish& finish = {});

}  // namespace tolva
