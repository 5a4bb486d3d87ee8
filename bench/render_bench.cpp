// Rendering cost of the terminal layer: a full 200x60 frame and a one-cell change, through the
// renderer's diff and the VT writer, reporting time and the bytes a terminal would receive.
#include <benchmark/benchmark.h>

#include <string>

#include "tui/core/canvas.h"
#include "tui/core/renderer.h"
#include "tui/core/vt_writer.h"

namespace {

// A screen that turns frames into escape sequences like the POSIX terminal, but only counts them.
class ByteCountingScreen final : public tui::Screen {
 public:
  explicit ByteCountingScreen(tui::Size size) : size_(size) { writer_.setSize(size); }
  base::Error open() override { return base::Error::success(); }
  void close() override {}
  tui::Size size() const override { return size_; }
  void writeCells(int x, int y, std::span<const tui::Cell> cells) override { writer_.writeCells(x, y, cells); }
  void setCursor(std::optional<tui::Point> position) override { writer_.setCursor(position); }
  void flush() override { bytes += writer_.takeFrame().size(); }
  void clearAll() override { writer_.clearAll(); }
  void setMouseReporting(bool) override {}
  void discardInput() override {}  // no input reaches this screen
  tui::WaitResult waitEvent(std::optional<tui::SteadyClock::time_point>) override { return {}; }

  std::size_t bytes = 0;

 private:
  tui::Size size_;
  tui::VtWriter writer_;
};

// A busy picture: every row text in changing colours, a framed panel and some wide characters.
void paintScene(tui::Canvas& canvas, int variant) {
  const tui::Size size = canvas.screenSize();
  const tui::Style styles[] = {
      {tui::colors::White, tui::colors::Black, tui::AttrNone},
      {tui::colors::Yellow, tui::colors::Blue, tui::AttrNone},
      {tui::Color::palette(234), tui::colors::Black, tui::AttrBold},
      {tui::colors::DarkBlue, tui::colors::White, tui::AttrNone},
  };
  const std::string line =
      "Platform: x64  Version: 17  Edition: unicode  Target Path: C:\\Program Files\\App \xe4\xb8\xad\xe6\x96\x87 ";
  for (int y = 0; y < size.height; ++y) {
    int x = 0;
    for (int run = 0; x < size.width; ++run) {
      x += canvas.print(x, y, line, styles[(y + run + variant) % 4]);
    }
  }
  canvas.fill(tui::Rect{10, 5, 60, 20}, styles[1]);
}

void BM_FullFrame200x60(benchmark::State& state) {
  ByteCountingScreen screen({200, 60});
  tui::Renderer renderer;
  for (auto _ : state) {
    renderer.invalidate();  // as after a resize: every cell goes out
    tui::CellBuffer& frame = renderer.beginFrame(screen);
    tui::Canvas canvas(frame, tui::Rect{0, 0, 200, 60});
    paintScene(canvas, 0);
    renderer.present(screen);
  }
  state.counters["bytes/frame"] = benchmark::Counter(static_cast<double>(screen.bytes) / state.iterations());
}
BENCHMARK(BM_FullFrame200x60)->Unit(benchmark::kMicrosecond);

void BM_UnchangedFrame200x60(benchmark::State& state) {
  ByteCountingScreen screen({200, 60});
  tui::Renderer renderer;
  std::size_t before = 0;
  for (auto _ : state) {
    tui::CellBuffer& frame = renderer.beginFrame(screen);
    tui::Canvas canvas(frame, tui::Rect{0, 0, 200, 60});
    paintScene(canvas, 0);
    renderer.present(screen);
    if (before == 0) before = screen.bytes;  // the first frame is the full one
  }
  state.counters["bytes/frame"] =
      benchmark::Counter(static_cast<double>(screen.bytes - before) / std::max<double>(1, state.iterations() - 1));
}
BENCHMARK(BM_UnchangedFrame200x60)->Unit(benchmark::kMicrosecond);

void BM_OneCellChange200x60(benchmark::State& state) {
  ByteCountingScreen screen({200, 60});
  tui::Renderer renderer;
  {
    tui::CellBuffer& frame = renderer.beginFrame(screen);
    tui::Canvas canvas(frame, tui::Rect{0, 0, 200, 60});
    paintScene(canvas, 0);
    renderer.present(screen);
  }
  screen.bytes = 0;
  int toggle = 0;
  for (auto _ : state) {
    tui::CellBuffer& frame = renderer.beginFrame(screen);
    tui::Canvas canvas(frame, tui::Rect{0, 0, 200, 60});
    paintScene(canvas, 0);
    // One cell in the middle of the screen alternates, in a colour of its own.
    canvas.put(117, 41, (toggle ^= 1) ? "X" : "Y", tui::Style{tui::colors::Red, tui::colors::Black, tui::AttrNone});
    renderer.present(screen);
  }
  state.counters["bytes/frame"] = benchmark::Counter(static_cast<double>(screen.bytes) / state.iterations());
}
BENCHMARK(BM_OneCellChange200x60)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
