// The overlays' look: light text on a soft dark shadow, sized to the line
// height asked, never wider than allowed, Japanese included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "ui/overlaylook.h"

namespace tolva {
namespace {

struct Coverage {
  int light = 0;   // nearly opaque, light pixels: the letters
  int shadow = 0;  // partly opaque, dark pixels: the shadow around them
  bool clearCorners = true;
};

Coverage Look(const TBitmap& b) {
  Coverage c;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const std::uint32_t p = b.Row(y)[x], a = p >> 24, r = (p >> 16) & 0xFF;
      // Premultiplied: no channel above its alpha.
      EXPECT_LE(r, a);
      if (a > 200 && r > 200) ++c.light;
      else if (a > 20 && r < a / 2) ++c.shadow;
    }
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{b.Width() - 1, 0}, std::pair{0, b.Height() - 1},
                             std::pair{b.Width() - 1, b.Height() - 1}})
    c.clearCorners = c.clearCorners && (b.Row(y)[x] >> 24) < 40;
  return c;
}

TEST(OverlayLook, LightTextOnASoftShadowSizedToTheLine) {
  const struct {
    const char* what;
    std::string text;
    int line, maxWidth;
  } cases[] = {
      {"caption at 1080 lines", "14 July 2019  ·  Bergen, Norway", 27, 1866},
      {"Japanese", "2019年7月14日  ·  Tokyo, Japan", 27, 1866},
      {"clock at 2160 lines", "09:41", 54, 3732},
      {"cut short",
       "14 July 2019  ·  Llanfairpwllgwyngyllgogerychwyndrobwllllantysiliogogogoch, United Kingdom", 12, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TBitmap b = DrawOverlayText(c.text, c.line, c.maxWidth);
    EXPECT_LE(b.Width(), c.maxWidth);
    EXPECT_GE(b.Height(), c.line);
    EXPECT_LE(b.Height(), c.line * 2);
    const Coverage look = Look(b);
    EXPECT_GT(look.light, c.line * 3);
    EXPECT_GT(look.shadow, look.light / 4);
    EXPECT_TRUE(look.clearCorners);
  }
  // The Japanese caption draws its own glyphs (IPA P Gothic), not boxes:
  // the date in kanji differs from the same width of Latin text.
  const TBitmap ja = DrawOverlayText("2019年7月14日", 27, 1000);
  const TBitmap en = DrawOverlayText("2019 7 14", 27, 1000);
  EXPECT_GT(ja.Width(), en.Width());
}

}  // namespace
}  // namespace tolva
