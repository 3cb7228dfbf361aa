// The block grid shared by block fade and tile flip.
//
// The picture is cut into GridColumns() columns and GridRows() rows of blocks,
// w div 50 + 1 and h div 50 + 1, so no block is wider or higher than 50
// pixels. Every block owns four steps: step e belongs to block e div 4, and
// blocks are numbered row by row (block k lies in column k mod GridColumns()
// and row k div GridColumns()). Order holds the steps not yet taken; each tick
// takes one of them at random.
#pragma once

#include "show/show.h"

namespace tolva {

// The grid's number of columns and rows, in the show's PointX and PointY.
inline int& GridColumns(Show& s) { return s.PointX; }
inline int& GridRows(Show& s) { return s.PointY; }
inline int GridColumns(const Show& s) { return s.PointX; }
inline int GridRows(const Show& s) { return s.PointY; }

// GridColumns(), GridRows() and Total (four steps per block).
void GridCounts(Show& s);
// Order filled with 0 to Total - 1 and Marks with one 0 per block.
void GridArrays(Show& s);
// Whether the tick finds every step taken (Total < Tick).
inline bool GridFinished(const Show& s) { return s.Total < s.Tick; }
// Releases Order and Marks.
void GridRelease(Show& s);

// Edge i (0 to parts) of a side of `size` pixels cut into `parts`: the
// quotient size / parts times i, truncated, in extended precision. The last
// edge is the side itself, so the blocks reach the last pixel column and row
// (the extended-precision product alone comes out one short for sides such as
// 504, 909 and 928).
int GridEdge(int size, int parts, int i);

// The pixel rectangle of the block in column c and row r of Source's grid:
// columns x0 to x1 - 1, rows y0 to y1 - 1.
struct BlockRect {
  int x0, y0, x1, y1;
};
BlockRect GridBlock(const Show& s, int c, int r);

// Takes this tick's step: draws its place among the Total - Tick + 1 steps
// left, removes it from Order (the others keep their order) and returns the
// block it belongs to.
int TakeStep(Show& s);

}  // namespace tolva
