/*
 * Keeps the grid's shared state in the show: GridCounts must run before GridArrays, which sizes
 * Order and Marks from Total, and TakeStep then uses up Order one tick at a time.
 */
#include "transitions/block_grid.h"

#include <algorithm>
#include <numeric>

namespace tolva {
namespace {
constexpr int kBlockSide = 50;
}  // namespace

void GridCounts(Show& s) {
  // The + 1 keeps a side under 50 at one column; a width of 100 gives 3, with edges 0, 33, 66 and
  // 100.
  GridColumns(s) = s.Source.Width() / kBlockSide + 1;
  GridRows(s) = s.Source.Height() / kBlockSide + 1;
  s.Total = GridColumns(s) * GridRows(s) * 4;
}

void GridArrays(Show& s) {
  s.Order.assign(static_cast<std::size_t>(s.Total), 0);
  std::iota(s.Order.begin(), s.Order.end(), 0);
  s.Marks.assign(static_cast<std::size_t>(s.Total / 4), 0);
}

void GridRelease(Show& s) {
  Show::Release(s.Order);
  Show::Release(s.Marks);
}

int GridEdge(int size, int parts, int i) {
  if (i >= parts) return size;
  const long double q = static_cast<long double>(size) / static_cast<long double>(parts);
  return static_cast<int>(q * static_cast<long double>(i));
}

BlockRect GridBlock(const Show& s, int c, int r) {
  const int w = s.Source.Width(), h = s.Source.Height();
  return BlockRect{GridEdge(w, GridColumns(s), c), GridEdge(h, GridRows(s), r),
                   GridEdge(w, GridColumns(s), c + 1), GridEdge(h, GridRows(s), r + 1)};
}

int TakeStep(Show& s) {
  // Falls from Total on tick 1 to 1 on tick Total, so callers test GridFinished first.
  const int n = s.Total - s.Tick + 1;
  const int b = s.random(n);
  // Read before the shift overwrites place b.
  const int e = s.Order[static_cast<std::size_t>(b)];
  // Places b + 1 to n - 1 move down by one; place n - 1 keeps its value.
  std::copy(s.Order.begin() + b + 1, s.Order.begin() + n, s.Order.begin() + b);
  return e / 4;
}

}  // namespace tolva
