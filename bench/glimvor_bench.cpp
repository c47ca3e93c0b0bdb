// The user-file scan and the bulletin's composition on the in-memory platform,
// with the largest user file a BBS keeps.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bulletin/compose.h"
#include "census/settings.h"
#include "census/user_file.h"
#include "run/progress_display.h"
#include "run/run.h"
#include "support/memory/file_system.h"
#include "support/memory/fixed_clock.h"
#include "support/memory/process.h"
#include "support/memory/recording_console.h"
#include "support/user_file_builder.h"

namespace glimvor {
namespace {

constexpr int kYear = 2026;
constexpr std::int32_t kRecords = 32767;

// A console whose device takes every byte and keeps none; it only counts the
// device writes so a broken run shows.
class DiscardingConsole final : public platform::Console {
 public:
  explicit DiscardingConsole(bool screen) : screen_(screen) {}
  std::int64_t deliveries = 0;
  std::int64_t bytes = 0;
  void deliverError(std::string_view) override {}
  void printText(std::string_view) override {}

 protected:
  bool isScreen() const override { return screen_; }
  void deliver(std::string_view text) override {
    ++deliveries;
    bytes += static_cast<std::int64_t>(text.size());
  }

 private:
  bool screen_;
};

std::array<int, census::kAgeGroupCount> evenCounts(std::int32_t records) {
  std::array<int, census::kAgeGroupCount> counts{};
  for (std::size_t band = 0; band < counts.size(); ++band) {
    counts[band] = records / 10 + (static_cast<std::int32_t>(band) < records % 10 ? 1 : 0);
  }
  return counts;
}

constexpr std::string_view kLargeSettings = "Large Example BBS\r\nThe Sysop\r\n\r\n";

const std::string& largeUserFile() {
  static const std::string bytes = testing::makeUserFile(testing::spreadBirthDates(evenCounts(kRecords), kYear));
  return bytes;
}

// The BBS directory: a configuration file and 32767 users over all ten bands.
void addLargeBbs(platform::MemoryFileSystem& files) {
  files.addFile(std::string(census::kSettingsFileName), std::string(kLargeSettings));
  files.addFile(std::string(census::kUserFileName), largeUserFile());
}

platform::MemoryFileSystem& largeBbs() {
  static platform::MemoryFileSystem files = [] {
    platform::MemoryFileSystem made;
    addLargeBbs(made);
    return made;
  }();
  return files;
}

std::unique_ptr<platform::InputFile> openLargeUserFile() {
  return census::openUserFile(largeBbs(), census::kUserFileName).file;
}

void reportVolume(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kRecords * census::kRecordSize));
  state.SetItemsProcessed(state.iterations() * kRecords);
}

bool wrongCount(benchmark::State& state, const census::AgeCensus& census) {
  if (census.usersRead == kRecords) return false;
  state.SkipWithError("the scan did not read every record");
  return true;
}

// Opening walks the in-memory directory; it stays out of the timing.
void BM_ScanNoCallback(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto file = openLargeUserFile();
    state.ResumeTiming();
    const census::AgeCensus census = census::scanUserFile(*file, kYear, [](std::int32_t) {}).census;
    benchmark::DoNotOptimize(census);
    if (wrongCount(state, census)) break;
  }
  reportVolume(state);
}
BENCHMARK(BM_ScanNoCallback)->Unit(benchmark::kMillisecond);

// The counter on a console that keeps every byte and every write, as a test's does.
void BM_ScanWithCounterRecordingConsole(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto file = openLargeUserFile();
    auto console = std::make_unique<platform::RecordingConsole>(false);
    state.ResumeTiming();
    run::ProgressDisplay progress(*console);
    progress.start();
    const census::AgeCensus census =
        census::scanUserFile(*file, kYear, [&progress](std::int32_t count) { progress.show(count); }).census;
    benchmark::DoNotOptimize(console->output.data());
    if (wrongCount(state, census)) break;
    state.PauseTiming();
    console.reset();
    file.reset();
    state.ResumeTiming();
  }
  reportVolume(state);
}
BENCHMARK(BM_ScanWithCounterRecordingConsole)->Unit(benchmark::kMillisecond);

// The counter with a device that costs nothing: one device write per redraw,
// as on a screen.
void BM_ScanWithCounterDiscarding(benchmark::State& state) {
  std::int64_t deliveries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto file = openLargeUserFile();
    state.ResumeTiming();
    DiscardingConsole console(true);
    run::ProgressDisplay progress(console);
    progress.start();
    const census::AgeCensus census =
        census::scanUserFile(*file, kYear, [&progress](std::int32_t count) { progress.show(count); }).census;
    deliveries = console.deliveries;
    if (wrongCount(state, census)) break;
  }
  state.counters["device_writes"] = static_cast<double>(deliveries);
  reportVolume(state);
}
BENCHMARK(BM_ScanWithCounterDiscarding)->Unit(benchmark::kMillisecond);

void BM_ComposeBulletins(benchmark::State& state) {
  const census::Settings settings{"Large Example BBS", "The Sysop", ""};
  auto file = openLargeUserFile();
  const census::AgeCensus census = census::scanUserFile(*file, kYear, [](std::int32_t) {}).census;
  if (wrongCount(state, census)) return;
  for (auto _ : state) {
    const bulletin::BulletinPair pair = bulletin::composeBulletins(settings, census);
    benchmark::DoNotOptimize(pair.ansi().data());
    benchmark::DoNotOptimize(pair.plain().data());
  }
}
BENCHMARK(BM_ComposeBulletins)->Unit(benchmark::kMicrosecond);

// A whole run on the in-memory platform: settings, the scan, both bulletins
// (replacing those of the run before). Off a screen (argument 0) the counter
// is not drawn at all, as from cron; on one (1) every record redraws it.
void BM_WholeRunInMemory(benchmark::State& state) {
  const bool screen = state.range(0) != 0;
  const platform::FixedClock clock(kYear);
  platform::MemoryProcess process;
  platform::MemoryFileSystem files;
  addLargeBbs(files);
  for (auto _ : state) {
    DiscardingConsole console(screen);
    const int status = run::runGlimvor({console, files, clock, process});
    benchmark::DoNotOptimize(status);
    if (status != 0) {
      state.SkipWithError("the run failed");
      break;
    }
  }
  reportVolume(state);
}
BENCHMARK(BM_WholeRunInMemory)->ArgName("screen")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glimvor
