// Input at its bounds, on an 80x25 simulation screen.
//   FieldKey/<bytes>: one typed character and one Backspace in the middle of a path field (the
//     browser's widget) that holds a path of <bytes> bytes, each key handled and drawn; reported
//     per key. 4,095 is the longest path POSIX systems take; 32,767 and 1,000,000 show whether the
//     cost grows with the text. Aim: well under a frame (16 ms), the same at every length.
//   PasteOnScreen/<screen>: a 1 MB paste as a terminal sends it (start mark, the text in reads of
//     4 KiB, end mark) decoded and handled on the screen that has the focus: 0 the main screen (the
//     edition drop-down), 1 the confirmation dialog, 2 the browser's tree, 3 the browser's path
//     field (which refuses it as too long), 4 Help. Aim: well under 100 ms, and nothing acts on it.
// Run: cmake --preset bench && cmake --build --preset bench --target input_bounds_bench, then
//      build/bench/bench/input_bounds_bench   (KVN_BENCH_QUICK=1: 100 KB pastes)

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_size.h"
#include "install/deployment.tool/gui.h"
#include "staged_tool.h"
#include "tui/core/application.h"
#include "tui/core/key_decoder.h"
#include "tui/screens/simulation_screen.h"
#include "tui/widgets/input_field.h"

namespace {

// A path of `bytes` bytes: folders of ten letters.
std::string longPath(std::size_t bytes) {
  std::string path;
  while (path.size() < bytes) path += "/abcdefghi";
  path.resize(bytes);
  return path;
}

void FieldKey(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  tui::SimulationScreen screen(80, 25);
  tui::Application app(screen);
  auto field = std::make_unique<tui::InputField>();
  field->setLabel("Path: ");
  field->setLengthLimit(bytes + 1);
  // The cursor in the middle: the second half set, then the first half pasted before it.
  const std::string path = longPath(bytes);
  field->setText(path.substr(bytes / 2));
  app.setRoot(field.get());
  screen.injectKey(tui::Key::Home);
  screen.injectPaste(path.substr(0, bytes / 2));
  app.runUntilIdle();
  if (field->text() != path || field->cursorOffset() != bytes / 2) state.SkipWithError("the field was not set up");
  for (auto _ : state) {
    screen.injectKey(tui::KeyEvent::character(U'x'));
    app.runUntilIdle();
    screen.injectKey(tui::Key::Backspace);
    app.runUntilIdle();
  }
  if (field->text().size() != bytes) state.SkipWithError("the field's text changed");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2);
  state.counters["per key (us)"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
      benchmark::Counter::kIs1000);
}
BENCHMARK(FieldKey)->Arg(4095)->Arg(32767)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void PasteOnScreen(benchmark::State& state) {
  static bench::StagedTool tool("kvn_bounds_bench_");
  tui::SimulationScreen screen(80, 25);
  kvn::NewGUIResult made = bench::newInterface(screen);
  if (made.error.failed()) {
    state.SkipWithError(made.error.message().c_str());
    return;
  }
  kvn::GUI& gui = *made.gui;
  gui.show();
  gui.deployer.setEdition("unicode");
  gui.deployer.setTargetPath(tool.target());
  const auto press = [&](tui::Key key) {
    screen.injectKey(key);
    gui.app.runUntilIdle();
  };
  switch (state.range(0)) {
    case 1: press(tui::Key::Tab), press(tui::Key::Enter); break;                          // Deploy
    case 2: press(tui::Key::Down), press(tui::Key::Enter); break;                         // the browser
    case 3: press(tui::Key::Down), press(tui::Key::Enter), press(tui::Key::Tab); break;  // its field
    case 4: press(tui::Key::F1); break;
    default: break;
  }
  gui.app.draw();
  const std::string front = gui.pages->frontPage();

  const std::string text = longPath(static_cast<std::size_t>(bench::sized(1000000, 100000))) + "\n";
  for (auto _ : state) {
    tui::KeyDecoder decoder;
    const auto now = tui::KeyDecoder::Clock::now();
    const auto hand = [&](std::vector<tui::Event> events) {
      for (tui::Event& event : events) screen.injectEvent(std::move(event));
    };
    hand(decoder.feed("\x1b[200~", now));
    for (std::size_t at = 0; at < text.size(); at += 4096) hand(decoder.feed(std::string_view(text).substr(at, 4096), now));
    hand(decoder.feed("\x1b[201~", now));
    gui.app.runUntilIdle();
    state.PauseTiming();
    if (gui.pages->frontPage() == "errorMessage") press(tui::Key::Enter);  // the field's refusal, read
    if (gui.app.stopped() || gui.pages->frontPage() != front) state.SkipWithError("the paste acted");
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(PasteOnScreen)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
