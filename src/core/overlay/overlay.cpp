#include "overlay/overlay.h"

#include <algorithm>

namespace tolva {

int OverlayLineHeight(int H) { return std::max(10, (H + 20) / 40); }

TPoint OverlayStandInSize(const std::string& text, int lineHeight, int maxWidth) {
  // Characters, not bytes: UTF-8 continuation bytes do not count.
  long long characters = 0;
  for (const unsigned char c : text) characters += (c & 0xC0) != 0x80;
  const long long width = (characters * lineHeight * 6 + 9) / 10;
  return TPoint{static_cast<int>(std::clamp<long long>(width, 1, std::max(1, maxWidth))), lineHeight * 3 / 2};
}

TPoint PlaceInCorner(int W, int H, int w, int h, int corner, int margin,
                     const std::function<int(int)>& random) {
  // The room the overlay can move in along each side, and the part of it
  // near the corner that it is placed in.
  auto along = [&](int screen, int size, bool far) {
    const int room = std::max(0, screen - size);
    const int from = std::min(margin, room);
    const int to = std::min(room, margin + screen / 10);
    const int offset = from + random(to - from + 1);
    return far ? room - offset : offset;
  };
  const int x = along(W, w, corner == kBottomRight || corner == kTopRight);
  const int y = along(H, h, !IsTop(corner));
  return TPoint{x, y};
}

}  // namespace tolva
