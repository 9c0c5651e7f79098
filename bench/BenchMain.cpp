// SPDX-License-Identifier: GPL-3.0-or-later
// Widgets on the offscreen platform: the figures are the program's own work, not an X server's.
#include <benchmark/benchmark.h>
#include <QApplication>

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Merrowfen"));
  QApplication::setApplicationName(QStringLiteral("Tallowick"));
  QApplication::setQuitOnLastWindowClosed(false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
