#include "raster/rows.h"

#include <exception>
#include <system_error>
#include <thread>

namespace tolva {

void ShareRows(int rows, const std::function<void(int from, int to)>& work) {
  if (rows >= kRowsToShare && std::thread::hardware_concurrency() > 1) {
    const int half = rows / 2;
    std::exception_ptr failed;  // what the other thread threw
    std::thread other;
    try {
      other = std::thread([&] {
        try {
          work(half, rows);
        } catch (...) {
          failed = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      // No thread to be had: this one does all.
    }
    if (other.joinable()) {
      {
        // Joined however this thread's half ends.
        const struct Join {
          std::thread& t;
          ~Join() { t.join(); }
        } join{other};
        work(0, half);
      }
      if (failed) std::rethrow_exception(failed);
      return;
    }
  }
  work(0, rows);
}

void FinishRows(TBitmap& bmp, const RowFinish& finish) {
  if (!finish || bmp.Width() < 1) return;
  // The rows' address taken once, here: a bitmap's own row access notes
  // the change, which is this thread's to do.
  std::uint32_t* bits = bmp.Bits();
  const auto width = static_cast<std::size_t>(bmp.Width());
  ShareRows(bmp.Height(), [&](int from, int to) {
    for (int y = from; y < to; ++y) finish(bits + static_cast<std::size_t>(y) * width, bmp.Width());
  });
}

}  // namespace tolva
