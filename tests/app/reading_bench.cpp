// A full key (5030 blocks, 512 pages) read in the main window on the offscreen
// platform, through tarnik-usi-sim at 9600 baud 8N1 pace, the simulator
// writing 1, 4 or 16 bytes at a time (the argument: a UART that hands over
// each byte, or a few, or a full FIFO). Reports the wall
// time as a ratio to the line time of 65536 bytes (68.3 s) and the program's
// CPU time (all threads) as a share of the wall time, for the reading alone
// (up to the hand-over of the image) and for the whole command with Update.
// Run by scripts/bench-reading; not a test.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QAction>
#include <chrono>
#include <cstdlib>
#include <span>
#include <string>

#include "app/Unit_Main.h"
#include "app/application.h"
#include "decoder/key_image_file.h"
#include "reading/reader_protocol.h"
#include "scripted_prompts.h"
#include "tests/reading/sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The window, with the moment the reading hands its image over noted.
class TimedForm : public TForm_Main {
 public:
  using TForm_Main::TForm_Main;
  void AcceptKeyImage(std::span<const std::uint8_t, tarnik::usi::kKeySize> bytes) override {
    accepted_at = Clock::now();
    accepted_cpu = CpuSeconds();
    TForm_Main::AcceptKeyImage(bytes);
  }
  Clock::time_point accepted_at{};
  double accepted_cpu = 0;
};

void BM_WindowReadsAFullKey(benchmark::State& state) {
  tarnik::KeyImage image;
  if (!tarnik::LoadKeyImageFile(TARNIK_SAMPLE_FULL, image)) {
    state.SkipWithError("sample_full.512 not found");
    return;
  }
  const double line_time =
      std::chrono::duration<double>(tarnik::usi::LineTime(tarnik::usi::kKeySize)).count();
  for (auto _ : state) {
    reading_test::TempFolder dir("tarnik-reading");
    reading_test::SimProcess sim;
    if (!sim.Start(dir, image, {"--chunk", std::to_string(state.range(0))})) {
      state.SkipWithError("the simulator did not start");
      return;
    }
    setenv("TARNIK_COM1", sim.Terminal().c_str(), 1);
    tarnik::app::testing::ScriptedPrompts prompts;
    TimedForm form(prompts);

    const auto start = Clock::now();
    const double cpu_start = CpuSeconds();
    form.dxBarLargeButton_FKey->trigger();
    const auto end = Clock::now();
    const double cpu_end = CpuSeconds();

    if (!prompts.messages.empty() || !(form.KeyImage == image)) {
      state.SkipWithError("the reading failed");
      return;
    }
    const double reading = std::chrono::duration<double>(form.accepted_at - start).count();
    const double command = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(reading);
    state.counters["reading_s"] = reading;
    state.counters["ratio_to_line_time"] = reading / line_time;
    state.counters["reading_cpu_pct"] = 100.0 * (form.accepted_cpu - cpu_start) / reading;
    state.counters["command_with_update_s"] = command;
    state.counters["command_cpu_pct"] = 100.0 * (cpu_end - cpu_start) / command;
  }
}
BENCHMARK(BM_WindowReadsAFullKey)
    ->ArgName("bytes_per_write")
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  tarnik::app::TApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
