// The widgets on large contents, drawn on a simulation screen through the application loop.
//   TextViewFirstDraw: lay out and draw a 1 MB tagged log (10,000 lines) once.
//   TextViewScrollKey: one Down key on that view, handled and drawn.
//   TreeViewMoveKey:   one Down or Page Down key on a tree of 100,000 children, handled and drawn.
// Run: cmake --preset bench && cmake --build --preset bench --target widgets_bench, then
//      build/bench/bench/widgets_bench   (KVN_BENCH_QUICK=1: 100 lines and 1,000 children)

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_size.h"
#include "tui/core/application.h"
#include "tui/screens/simulation_screen.h"
#include "tui/widgets/text_view.h"
#include "tui/widgets/tree_view.h"

namespace {

std::string bigLog() {
  std::string text;
  for (int i = 0, lines = bench::sized(10000, 100); i < lines; ++i) {
    text += "[white]Dec 16 22:39:31 [yellow]NEW DEPLOY[white] -- Version: 17 | Edition: unicode | Platform: x64 | "
            "Target Path: C:\\Apps\\Application " +
            std::to_string(i) + "\n";
  }
  return text;
}

std::unique_ptr<tui::TextView> logView(const std::string& text) {
  auto view = std::make_unique<tui::TextView>();
  view->setText(text).setDynamicColors(true).setWrap(tui::Wrap::AtCell);
  view->setBorder(true);
  return view;
}

void TextViewFirstDraw(benchmark::State& state) {
  const std::string text = bigLog();
  tui::SimulationScreen screen(80, 25);
  tui::Application app(screen);
  for (auto _ : state) {
    auto view = logView(text);
    app.setRoot(view.get());
    app.draw();
    app.setRoot(nullptr);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(TextViewFirstDraw)->Unit(benchmark::kMillisecond);

void TextViewScrollKey(benchmark::State& state) {
  const std::string text = bigLog();
  tui::SimulationScreen screen(80, 25);
  tui::Application app(screen);
  auto view = logView(text);
  app.setRoot(view.get());
  app.draw();
  for (auto _ : state) {
    screen.injectKey(tui::Key::Down);
    app.runUntilIdle();
  }
}
BENCHMARK(TextViewScrollKey)->Unit(benchmark::kMicrosecond);

void TreeViewMoveKey(benchmark::State& state) {
  tui::SimulationScreen screen(80, 25);
  tui::Application app(screen);
  auto root = std::make_unique<tui::TreeNode>("big");
  for (int i = 0, children = bench::sized(100000, 1000); i < children; ++i) root->addChild(std::make_unique<tui::TreeNode>("entry" + std::to_string(i)));
  tui::TreeView view;
  view.setRoot(std::move(root));
  app.setRoot(&view);
  app.draw();
  int step = 0;
  for (auto _ : state) {
    screen.injectKey(++step % 2 ? tui::Key::Down : tui::Key::PageDown);
    app.runUntilIdle();
  }
}
BENCHMARK(TreeViewMoveKey)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
