// How long a program takes from its start to a black window over the whole
// screen: the time a user waits between the saver starting and the desktop
// going dark.
//
//   tolva-time-to-black [--reps N] [--timeout SECONDS] -- PROGRAM ARGS... [-- PROGRAM ARGS...]...
//
// On the display in DISPLAY, the root window is painted a colour first. Each
// repetition starts the programs one after the other (so load on the machine
// falls on all of them alike): the clock starts at fork, the program is
// exec'd, and the screen is polled (a few pixels: the centre and four points
// near the corners) until every one of them is black after a window was
// mapped; then the program gets SIGTERM and the root colour must show again
// before the next start. Prints one line per start and, last, one line per
// program: "median INDEX MILLISECONDS", then one per program for the time to
// its first window's map (before it paints anything): "mapped INDEX
// MILLISECONDS", the median. A program whose window never turns
// the screen black within the timeout fails the run (exit status 1).
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kBackground = 0x3366cc;

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void Sleep(double ms) {
  const auto ns = static_cast<long long>(ms * 1e6);
  const timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  nanosleep(&ts, nullptr);
}

struct Screen {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  std::array<std::pair<int, int>, 5> points{};
  bool mapped = false;  // a window was mapped since the last Forget()

  // The sampled pixels, each as 0xRRGGBB on a 24- or 32-bit visual.
  std::array<std::uint32_t, 5> Sample() {
    std::array<xcb_get_image_cookie_t, 5> cookies{};
    for (std::size_t i = 0; i < points.size(); ++i)
      cookies[i] =
          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(points[i].first),
                        static_cast<std::int16_t>(points[i].second), 1, 1, ~0u);
    std::array<std::uint32_t, 5> out{};
    for (std::size_t i = 0; i < points.size(); ++i) {
      std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> r(
          xcb_get_image_reply(c, cookies[i], nullptr), &std::free);
      std::uint32_t v = 0xffffffff;
      if (r && xcb_get_image_data_length(r.get()) >= 4) std::memcpy(&v, xcb_get_image_data(r.get()), 4);
      out[i] = v & 0xffffff;
    }
    return out;
  }

  bool All(std::uint32_t colour) {
    const auto s = Sample();
    return std::all_of(s.begin(), s.end(), [&](std::uint32_t v) { return v == colour; });
  }

  // Takes the events that came in; notes a window mapped on the root.
  void Drain() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) mapped = true;
      std::free(e);
    }
  }

  void PaintBackground() {
    xcb_clear_area(c, 0, root, 0, 0, 0, 0);
    xcb_flush(c);
  }
};

pid_t Start(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::perror(args[0]);
    _exit(127);
  }
  return pid;
}

void Stop(pid_t pid) {
  kill(-pid, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    Sleep(10);
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 7;
  double timeoutMs = 20000;
  std::vector<std::vector<std::string>> programs;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
      timeoutMs = std::atof(argv[++i]) * 1e3;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      programs.emplace_back();
    } else {
      programs.back().emplace_back(argv[i]);
    }
  }
  programs.erase(std::remove_if(programs.begin(), programs.end(), [](const auto& p) { return p.empty(); }),
                 programs.end());
  if (programs.empty()) {
    std::fprintf(stderr, "usage: %s [--reps N] [--timeout SECONDS] -- PROGRAM ARGS... [-- PROGRAM ARGS...]\n",
                 argv[0]);
    return 2;
  }

  Screen s;
  int screenNumber = 0;
  s.c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(s.c)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(s.c));
  for (int n = 0; n < screenNumber; ++n) xcb_screen_next(&it);
  const xcb_screen_t* screen = it.data;
  s.root = screen->root;
  const int w = screen->width_in_pixels, h = screen->height_in_pixels;
  s.points = {{{w / 2, h / 2},
               {w / 20, h / 20},
               {w - 1 - w / 20, h / 20},
               {w / 20, h - 1 - h / 20},
               {w - 1 - w / 20, h - 1 - h / 20}}};
  const std::uint32_t values[] = {kBackground, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
  xcb_change_window_attributes(s.c, s.root, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  s.PaintBackground();
  if (!s.All(kBackground)) {
    std::fprintf(stderr, "the root window does not show its colour (another window covers it?)\n");
    return 1;
  }

  std::vector<std::vector<double>> times(programs.size()), mapTimes(programs.size());
  int status = 0;
  for (int rep = 0; rep < reps && status == 0; ++rep) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      s.Drain();
      s.mapped = false;
      const double t0 = Now();
      const pid_t pid = Start(programs[p]);
      double mappedAt = -1, blackAt = -1;
      while (Now() - t0 < timeoutMs) {
        s.Drain();
        if (s.mapped && mappedAt < 0) mappedAt = Now() - t0;
        if (s.mapped && s.All(0)) {
          blackAt = Now() - t0;
          break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) break;
        Sleep(1);
      }
      Stop(pid);
      if (blackAt < 0) {
        std::fprintf(stderr, "%s: no black screen within %.0f ms\n", programs[p][0].c_str(), timeoutMs);
        status = 1;
        break;
      }
      times[p].push_back(blackAt);
      mapTimes[p].push_back(mappedAt);
      std::printf("run %d program %zu mapped %.1f ms black %.1f ms\n", rep, p, mappedAt, blackAt);
      std::fflush(stdout);
      // The next start begins from the coloured screen.
      const double gone = Now();
      while (!s.All(kBackground)) {
        if (Now() - gone > 5000) {
          std::fprintf(stderr, "the screen did not come back after %s\n", programs[p][0].c_str());
          return 1;
        }
        s.PaintBackground();
        Sleep(20);
      }
      Sleep(300);
    }
  }
  if (status != 0) return status;
  for (std::size_t p = 0; p < programs.size(); ++p) std::printf("median %zu %.1f\n", p, Median(times[p]));
  for (std::size_t p = 0; p < programs.size(); ++p) std::printf("mapped %zu %.1f\n", p, Median(mapTimes[p]));
  xcb_disconnect(s.c);
  return 0;
}
