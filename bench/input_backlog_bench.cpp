// A backlog of 10,000 keys queued at once (a user holding keys down, a paste into a busy program,
// a script typing ahead), handled by the whole interface on an 80x25 simulation screen. The keys
// move the focus around the main screen (Tab, arrows), so every one of them changes the picture.
//   Reported per backlog: the time to handle it and the frames drawn ("frames" counter).
//   Aim: only a few frames, well under 100 ms.
// Run: cmake --preset bench && cmake --build --preset bench --target input_backlog_bench, then
//      build/bench/bench/input_backlog_bench

#include <benchmark/benchmark.h>

#include <string>

#include "install/deployment.tool/gui.h"
#include "staged_tool.h"
#include "install/deployment.tool/util_deployer.h"
#include "tui/screens/simulation_screen.h"

namespace {

constexpr int kBacklog = 10000;

void KeyBacklog(benchmark::State& state) {
  static bench::StagedTool tool("kvn_backlog_bench_");
  tui::SimulationScreen screen(80, 25);
  kvn::NewGUIResult made = bench::newInterface(screen);
  if (made.error.failed()) {
    state.SkipWithError(made.error.message().c_str());
    return;
  }
  kvn::GUI& gui = *made.gui;
  gui.show();
  gui.app.draw();

  constexpr tui::Key kCycle[] = {tui::Key::Tab, tui::Key::Down, tui::Key::Up, tui::Key::Tab, tui::Key::Right,
                                 tui::Key::Left, tui::Key::Down};
  long long frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kBacklog; ++i) screen.injectKey(kCycle[i % std::size(kCycle)]);
    const int before = screen.flushCount();
    state.ResumeTiming();
    gui.app.runUntilIdle();
    state.PauseTiming();
    frames += screen.flushCount() - before;
    if (screen.pendingEvents() != 0) state.SkipWithError("keys were left unhandled");
    state.ResumeTiming();
  }
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
  state.counters["keys"] = kBacklog;
}
BENCHMARK(KeyBacklog)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
