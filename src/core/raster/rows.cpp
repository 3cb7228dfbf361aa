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

}  // namespace tolva
