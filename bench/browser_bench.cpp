// The path browser over a folder of 100,000 entries, drawn on an 80x25 simulation screen.
//   ListAndDraw: navigate to the folder (list it, build the tree) and draw the first frame.
//                Aim: under 0.5 s.
//   MoveKey:     one Down (or Up) key on the tree, handled and drawn. Aim: under 10 ms.
//   TypeAhead:   one key of a name typed on the tree, handled and drawn: the names typed one after
//                the other lie far apart, and every tenth key begins nothing, so the whole listing
//                is searched in vain. Aim: within one frame (16.7 ms at 60 frames a second).
//   TypeAheadInVain: the worst key, one that no name begins with: every entry compared, nothing
//                found. Aim: within one frame.
// Run: cmake --preset bench && cmake --build --preset bench --target browser_bench, then
//      build/bench/bench/browser_bench   (KVN_BENCH_QUICK=1: 1,000 entries, one iteration each)

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_size.h"
#include "install/deployment.tool/util_browser.h"
#include "tui/core/application.h"
#include "tui/screens/simulation_screen.h"
#include "tui/widgets/flex.h"
#include "tui/widgets/tree_view.h"

namespace {

const int entryCount = bench::sized(100000, 1000);

// Made once for the whole run and removed at exit: half folders, half files, names that do not
// arrive sorted.
class BigFolder {
 public:
  BigFolder() {
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() / ("kvn_browser_bench_" + std::to_string(seed()));
    std::filesystem::create_directories(path_);
    for (int i = 0; i < entryCount; ++i) {
      const std::string name = "entry_" + std::to_string((i * 7919) % entryCount);
      if (i % 2 == 0)
        std::filesystem::create_directory(path_ / name);
      else
        std::ofstream(path_ / (name + ".txt"));
    }
  }
  ~BigFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

const BigFolder& bigFolder() {
  static BigFolder folder;
  return folder;
}

void ignoreFocus(tui::Widget*) {}

// The browser's tree and field stacked on a simulation screen, as the pop-up stacks them.
struct Rig {
  tui::SimulationScreen screen{80, 25};
  tui::Application app{screen};
  std::unique_ptr<kvn::BrowserView> view = kvn::NewBrowserView(true);
  tui::Flex layout{tui::FlexDirection::Column};

  Rig() {
    layout.addItem(view->takeTree(), 0, 1, true);
    layout.addItem(view->takeField(), 1, 1, false);
    app.setRoot(&layout);
  }
  void open(const std::string& path) {
    view->field().setText(path);
    view->field().deliverKey(tui::KeyEvent::of(tui::Key::Enter), ignoreFocus);
    app.draw();
  }
};

void ListAndDraw(benchmark::State& state) {
  const std::string path = bigFolder().path();
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<Rig>();
    state.ResumeTiming();
    rig->open(path);
    state.PauseTiming();
    if (rig->view->tree().root()->children().size() != static_cast<std::size_t>(entryCount)) state.SkipWithError("listing incomplete");
    rig.reset();
    state.ResumeTiming();
  }
  state.SetLabel(std::to_string(entryCount) + " entries");
}
BENCHMARK(ListAndDraw)->Unit(benchmark::kMillisecond)->Iterations(bench::sized(5, 1));

void MoveKey(benchmark::State& state) {
  Rig rig;
  rig.open(bigFolder().path());
  int step = 0;
  for (auto _ : state) {
    // Walk down for a while, then back up, so the view keeps scrolling both ways.
    const bool down = (step++ / 500) % 2 == 0;
    rig.screen.injectKey(down ? tui::Key::Down : tui::Key::Up);
    rig.app.runOnce(std::chrono::milliseconds(0));
  }
  state.SetLabel("one key handled and drawn");
}
BENCHMARK(MoveKey)->Unit(benchmark::kMicrosecond)->Iterations(bench::sized(2000, 1));

void TypeAhead(benchmark::State& state) {
  Rig rig;
  rig.open(bigFolder().path());
  // The clock moves on by hand: the keys of a name within a second, the next name after a pause.
  tui::TreeView::Clock::time_point now{};
  rig.view->tree().setClock([&now] { return now; });
  // Names far apart in the listing's byte order (entry_1..., entry_8..., entry_3...), each ended
  // by a key that no name continues with, then a pause.
  std::vector<std::string> names;
  for (int i = 0; i < 9; ++i) names.push_back("entry_" + std::to_string((entryCount - 1) * ((i * 5) % 9 + 1) / 10));
  std::size_t name = 0, key = 0;
  bool reached = true;
  for (auto _ : state) {
    const std::string typed = names[name] + "#";
    rig.screen.injectKey(tui::KeyEvent::character(static_cast<unsigned char>(typed[key])));
    rig.app.runOnce(std::chrono::milliseconds(0));
    now += std::chrono::milliseconds(50);
    if (++key == typed.size()) {
      state.PauseTiming();
      const tui::TreeNode* current = rig.view->tree().currentNode();
      reached = reached && current && current->text().starts_with(names[name]);  // a folder, or a file's ".txt"
      key = 0;
      name = (name + 1) % names.size();
      now += std::chrono::seconds(2);
      state.ResumeTiming();
    }
  }
  if (!reached) state.SkipWithError("a typed name was not reached");
  state.SetLabel("one key handled and drawn, " + std::to_string(entryCount) + " entries");
}
BENCHMARK(TypeAhead)->Unit(benchmark::kMicrosecond)->Iterations(bench::sized(900, 12));

void TypeAheadInVain(benchmark::State& state) {
  Rig rig;
  rig.open(bigFolder().path());
  tui::TreeView::Clock::time_point now{};
  rig.view->tree().setClock([&now] { return now; });
  for (auto _ : state) {
    now += std::chrono::seconds(2);  // a new text each time: "#" alone
    rig.screen.injectKey(tui::KeyEvent::character('#'));
    rig.app.runOnce(std::chrono::milliseconds(0));
  }
  if (rig.view->tree().currentNode() != rig.view->tree().root()) state.SkipWithError("a key that begins nothing moved");
  state.SetLabel("one key handled and drawn, " + std::to_string(entryCount) + " entries compared");
}
BENCHMARK(TypeAheadInVain)->Unit(benchmark::kMicrosecond)->Iterations(bench::sized(200, 1));

}  // namespace

BENCHMARK_MAIN();
