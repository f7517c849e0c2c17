#pragma once
// The main of the desktop program's benchmarks: widgets and forms need an application object,
// but no screen.
#include <cstdlib>
#include <functional>

#include <QApplication>
#include <benchmark/benchmark.h>

namespace vvd::bench {

// Runs the benchmarks named on the command line with an application object on the offscreen
// platform (unless QT_QPA_PLATFORM names another); beforeExit runs after them, while the
// application object still exists.
inline int RunDesktopBenchmarks(int argc, char** argv, const std::function<void()>& beforeExit = {}) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  if (beforeExit) beforeExit();
  benchmark::Shutdown();
  return 0;
}

}  // namespace vvd::bench
