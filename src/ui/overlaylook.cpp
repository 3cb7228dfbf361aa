#include "ui/overlaylook.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <vector>

namespace tolva {
namespace {

// A box blur of the alpha channel, run `passes` times each way: three
// passes come close to a Gaussian of the shadow's softness.
void BlurAlpha(std::vector<int>& alpha, int w, int h, int radius, int passes) {
  std::vector<int> line;
  auto blur = [&](int count, int length, auto at) {
    for (int i = 0; i < count; ++i) {
      line.assign(static_cast<std::size_t>(length), 0);
      for (int k = 0; k < length; ++k) line[static_cast<std::size_t>(k)] = at(i, k);
      int sum = 0;
      const int span = 2 * radius + 1;
      for (int k = -radius; k <= radius; ++k)
        sum += k >= 0 && k < length ? line[static_cast<std::size_t>(k)] : 0;
      for (int k = 0; k < length; ++k) {
        at(i, k) = sum / span;
        const int out = k - radius, in = k + radius + 1;
        if (out >= 0) sum -= line[static_cast<std::size_t>(out)];
        if (in < length) sum += line[static_cast<std::size_t>(in)];
      }
    }
  };
  for (int p = 0; p < passes; ++p) {
    blur(h, w, [&](int y, int x) -> int& { return alpha[static_cast<std::size_t>(y) * w + x]; });
    blur(w, h, [&](int x, int y) -> int& { return alpha[static_cast<std::size_t>(y) * w + x]; });
  }
}

}  // namespace

TBitmap DrawOverlayText(const std::string& text, int lineHeight, int maxWidth) {
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  // The desktop's sans-serif face first, IPA P Gothic for what it lacks.
  font.setFamilies({QStringLiteral("Sans Serif"), QStringLiteral("IPAPGothic")});
  font.setPixelSize(std::max(1, lineHeight));
  font.setWeight(QFont::Medium);
  const QFontMetrics metrics(font);
  const int pad = std::max(2, lineHeight / 4);  // room for the shadow
  const QString line =
      metrics.elidedText(QString::fromStdString(text), Qt::ElideRight, std::max(1, maxWidth - 2 * pad));
  const int w = std::clamp(metrics.horizontalAdvance(line) + 2 * pad, 1, std::max(1, maxWidth));
  const int h = metrics.height() + 2 * pad;

  QImage glyphs(w, h, QImage::Format_ARGB32_Premultiplied);
  glyphs.fill(Qt::transparent);
  {
    QPainter p(&glyphs);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(QColor(245, 245, 240));
    p.drawText(QPoint(pad, pad + metrics.ascent()), line);
  }
  // The shadow: the glyphs' coverage, widened and blurred, dark and half
  // transparent, a little below the text.
  std::vector<int> shadow(static_cast<std::size_t>(w) * h, 0);
  const int drop = std::max(1, lineHeight / 16);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(glyphs.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      const int sy = y + drop;
      if (sy < h) shadow[static_cast<std::size_t>(sy) * w + x] = qAlpha(row[x]);
    }
  }
  BlurAlpha(shadow, w, h, std::max(1, lineHeight / 10), 3);

  TBitmap out = TBitmap::ForOverwrite(w, h);
  std::uint32_t* px = out.Bits();
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(glyphs.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      // Text over shadow, both premultiplied: t + s (255 - ta) / 255, the
      // shadow black at up to 3/4 opacity (twice the blurred coverage).
      const QRgb t = row[x];
      const int sa = std::min(255, shadow[static_cast<std::size_t>(y) * w + x] * 2) * 3 / 4;
      const int ta = qAlpha(t);
      const int a = ta + sa * (255 - ta) / 255;
      px[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint32_t>(a) << 24 | (t & 0x00FFFFFFu);
    }
  }
  return out;
}

}  // namespace tolva
