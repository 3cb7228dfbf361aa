// tolva-render: the show run headless on a virtual clock.
//
//   tolva-render --settings FILE --screen WxH --seed N --events N
//                [--frames DIR [--every K]] [--last]
//
// It runs the show's own code (the reading of FILE, NextPicture, the timer
// event) with the generator seeded with N. The first timer event is at
// t = 1 ms, each next one at the previous event's time plus the interval that
// event left in force. One line per event describes the state after it, after
// a line ev=0 for the state after the start. With --frames the composed screen
// is written as PNG every K events. With --last only the last event's line is
// printed, its checksums taken over the whole layers: a long run (a soak)
// then costs the show's own work, not a checksum of every event.
//
// tolva-render draws no text: with caption=1 or clock=1 in FILE, each line
// says where the caption and the clock stand instead (`caption=X,Y,W,H,V
// "text"`, V 1 while it shows, and the same for `clock=`), their size that
// of a stand-in (0.6 of a line height per character, a line and a half
// high). The clock reads a virtual time that starts at 2019-07-14 12:00:00
// UTC and runs with the events (shown in the local time zone, TZ).
#include <sys/stat.h>

#include <QImage>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "show/show.h"

namespace {

[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr,
               "tolva-render: %s (usage: tolva-render --settings FILE --screen WxH "
               "--seed N --events N [--frames DIR [--every K]] [--last])\n",
               why.c_str());
  std::exit(2);
}

bool ParseInt(const char* s, long long lo, long long hi, long long& out) {
  if (!s || !*s) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s, &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

// The virtual clock's start: 2019-07-14 12:00:00 UTC.
constexpr long long kVirtualEpochMs = 1563105600000ll;

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull, kFnvPrime = 0x100000001b3ull;

// FNV-1a (64 bits) going on from h over the bytes red, green, blue and 0 of
// each of n pixels. The 0 byte's xor changes nothing, so its multiplication
// joins the blue byte's as one by the prime's square.
std::uint64_t FnvPixels(std::uint64_t h, const std::uint32_t* p, int n) {
  constexpr std::uint64_t kPrimeSquared = kFnvPrime * kFnvPrime;
  for (int x = 0; x < n; ++x) {
    h = (h ^ ((p[x] >> 16) & 0xFFu)) * kFnvPrime;
    h = (h ^ ((p[x] >> 8) & 0xFFu)) * kFnvPrime;
    h = (h ^ (p[x] & 0xFFu)) * kPrimeSquared;
  }
  return h;
}

// A layer's checksum from line to line: FNV-1a over its bitmap, row by row.
// The running value at the start of every row is kept, so that a change is
// summed again from the first row it touched, up to the first row after it
// that begins with the value it began with before; a bitmap that did not
// change is not read at all.
class LayerSum {
 public:
  std::uint64_t Of(tolva::TBitmap& bitmap) {
    auto [top, bottom] = bitmap.TakeChangedRows();
    const tolva::TBitmap& b = bitmap;  // reading rows does not change them
    const int h = b.Height();
    if (rowStart_.size() != static_cast<std::size_t>(h) + 1 || width_ != b.Width()) {
      rowStart_.assign(static_cast<std::size_t>(h) + 1, kFnvOffset);
      width_ = b.Width();
      top = 0;
      bottom = h;
    }
    for (int y = top; y < h; ++y) {
      const auto i = static_cast<std::size_t>(y);
      const std::uint64_t next = FnvPixels(rowStart_[i], b.Row(y), width_);
      const bool asBefore = next == rowStart_[i + 1];
      rowStart_[i + 1] = next;
      if (asBefore && y + 1 >= bottom) break;  // the rows after are unchanged
    }
    return rowStart_.back();
  }

 private:
  std::vector<std::uint64_t> rowStart_;  // [y]: the sum before row y; the last: the whole
  int width_ = -1;
};

void Layer(std::string& out, tolva::TImage& img, LayerSum& sum) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%d,%d,%d,%d,%d,%d,%d,%d,%016llx", img.Left(), img.Top(), img.Width(),
                img.Height(), img.Visible() ? 1 : 0, img.Stretch() ? 1 : 0, img.Bitmap().Width(),
                img.Bitmap().Height(), static_cast<unsigned long long>(sum.Of(img.Bitmap())));
  out += buf;
}

struct Sums {
  LayerSum stage, overlay;
};

// Where an overlay stands and what it says.
void Overlay(std::string& out, const char* name, const tolva::ShowOverlay& o) {
  char buf[120];
  const tolva::TImage& img = o.Layer;
  std::snprintf(buf, sizeof buf, " %s=%d,%d,%d,%d,%d \"", name, img.Left(), img.Top(), img.Width(),
                img.Height(), img.Visible() ? 1 : 0);
  out += buf;
  for (const char c : o.Text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void Report(tolva::Show& s, Sums& sums, long long ev, long long t) {
  std::string line;
  char buf[200];
  std::snprintf(buf, sizeof buf,
                "ev=%lld t=%lld phase=%d tick=%d kind=%d interval=%d pic=%d at=%d,%d stage=", ev, t, s.Phase,
                s.Tick, s.Kind, s.Timer1.Interval, s.PictureIndex, s.PicLeft(), s.PicTop());
  line += buf;
  Layer(line, s.Image, sums.stage);
  line += " overlay=";
  Layer(line, s.Image2, sums.overlay);
  if (s.CaptionOn()) Overlay(line, "caption", s.Caption);
  if (s.ClockOn()) Overlay(line, "clock", s.Clock);
  line += '\n';
  std::fputs(line.c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string settings, frames;
  long long W = -1, H = -1, seed = -1, events = -1, every = 1;
  bool haveSettings = false, lastOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--last") {
      lastOnly = true;
      continue;
    }
    if (a == "--settings" && v) {
      settings = v;
      haveSettings = true;
    } else if (a == "--screen" && v) {
      const std::string s = v;
      const auto x = s.find('x');
      if (x == std::string::npos || !ParseInt(s.substr(0, x).c_str(), 1, 65535, W) ||
          !ParseInt(s.substr(x + 1).c_str(), 1, 65535, H))
        Usage("--screen wants WxH, each 1 to 65535");
    } else if (a == "--seed" && v) {
      if (!ParseInt(v, 0, 4294967295ll, seed)) Usage("--seed wants a number 0 to 4294967295");
    } else if (a == "--events" && v) {
      if (!ParseInt(v, 0, 1000000000ll, events)) Usage("--events wants a number 0 to 1000000000");
    } else if (a == "--frames" && v) {
      frames = v;
    } else if (a == "--every" && v) {
      if (!ParseInt(v, 1, 1000000000ll, every)) Usage("--every wants a number from 1");
    } else {
      const bool known = a == "--settings" || a == "--screen" || a == "--seed" || a == "--events" ||
                         a == "--frames" || a == "--every";
      Usage(known ? "missing value for " + a : "unknown argument " + a);
    }
    ++i;
  }
  if (!haveSettings) Usage("--settings is missing");
  if (W < 0) Usage("--screen is missing");
  if (seed < 0) Usage("--seed is missing");
  if (events < 0) Usage("--events is missing");
  if (!frames.empty()) {
    struct stat st {};
    if (::stat(frames.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      Usage("--frames wants an existing directory");
  }

  long long t = 0;
  tolva::Show show(static_cast<int>(W), static_cast<int>(H), settings);
  show.Rng.Seed(static_cast<std::uint32_t>(seed));
  show.Now = [&t] { return kVirtualEpochMs + t; };
  show.Start();

  QImage frame;
  if (!frames.empty()) {
    frame = QImage(static_cast<int>(W), static_cast<int>(H), QImage::Format_RGB32);
    frame.fill(Qt::black);
  }
  auto writeFrame = [&](long long ev) {
    show.ComposeChanged(reinterpret_cast<std::uint32_t*>(frame.bits()),
                        static_cast<std::size_t>(frame.bytesPerLine() / 4));
    if (ev % every != 0) return;
    char name[64];
    std::snprintf(name, sizeof name, "/frame-%08lld.png", ev);
    if (!frame.save(QString::fromStdString(frames + name), "PNG")) {
      std::fprintf(stderr, "tolva-render: cannot write %s%s\n", frames.c_str(), name);
      std::exit(1);
    }
  };

  Sums sums;
  if (!lastOnly || events == 0) Report(show, sums, 0, t);
  if (!frames.empty()) writeFrame(0);
  long long next = 1;
  for (long long ev = 1; ev <= events; ++ev) {
    t = next;
    show.Timer1Timer();
    next = t + show.Timer1.Interval;
    if (!lastOnly || ev == events) Report(show, sums, ev, t);
    if (!frames.empty()) writeFrame(ev);
  }
  return 0;
}
