// Time to first content of vova_desktop against a minimal Qt WebEngine view, the two run in
// turn under the same X server so that both see the same machine load. Each run starts a
// fresh process and watches the screen until the window shows content: more than a few
// distinct colours (text and the page's surfaces), where an empty screen or window has one
// or two. Both start with the same render settings, so the ratio is the program's own cost;
// the target is at most 1.1.
// Run: xvfb-run -a -s "-screen 0 1280x800x24" build/bench/desktop/vova_first_content_bench

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "render_mode.h"
#include "vova/desktop/app_config.h"
#include "vova/testing/build_paths.h"

namespace {

constexpr int kContentColours = 8;
constexpr int kTimeoutMs = 30000;

// What a minimal program shows: a heading and a line of text, like the program's frame.
const char* kMinimalPage =
    "<!doctype html><html><body style=\"margin:0;font-family:sans-serif;background:#f6f6f3\">"
    "<h1 style=\"margin:32px 36px 8px\">Vozero</h1>"
    "<div style=\"margin:0 36px\">End-to-end encrypted messages, files and calls.</div>"
    "</body></html>";

int minimal_view(int argc, char** argv) {
  vova::desktop::apply_render_settings();
  QApplication app(argc, argv);
  QWebEngineView view;
  view.resize(vova::desktop::kWindowWidth, vova::desktop::kWindowHeight);
  view.setHtml(QString::fromUtf8(kMinimalPage));
  view.show();
  return app.exec();
}

int colours_on_screen() {
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  QSet<QRgb> seen;
  for (int y = 0; y < shot.height(); y += 4) {
    for (int x = 0; x < shot.width(); x += 4) {
      seen.insert(shot.pixel(x, y));
      if (seen.size() > kContentColours) return int(seen.size());
    }
  }
  return int(seen.size());
}

// Milliseconds from the start of `program` until content shows; negative on a time-out.
double ms_to_content(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  QElapsedTimer clear;
  clear.start();
  while (colours_on_screen() > kContentColours && clear.elapsed() < kTimeoutMs) QThread::msleep(20);

  QProcess process;
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer timer;
  timer.start();
  process.start(program, args);
  double ms = -1;
  while (timer.elapsed() < kTimeoutMs) {
    if (colours_on_screen() > kContentColours) {
      ms = double(timer.nsecsElapsed()) / 1e6;
      break;
    }
    QThread::msleep(2);
  }
  process.kill();
  process.waitForFinished();
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_FirstContent(benchmark::State& state) {
  QTemporaryDir data;  // a data folder without an account, as on a first start
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", data.path());
  if (geteuid() == 0) env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
  const QString self = QCoreApplication::applicationFilePath();

  std::vector<double> program_ms, minimal_ms;
  for (auto _ : state) {
    const double program = ms_to_content(vova::testing::kDesktopProgram, {}, env);
    const double minimal = ms_to_content(self, {"--minimal"}, env);
    if (program < 0 || minimal < 0) {
      state.SkipWithError("no content within the time-out (is DISPLAY an X server?)");
      return;
    }
    program_ms.push_back(program);
    minimal_ms.push_back(minimal);
    state.SetIterationTime(program / 1000);
  }
  const double ratio = median(program_ms) / median(minimal_ms);
  state.counters["program_ms"] = median(program_ms);
  state.counters["minimal_ms"] = median(minimal_ms);
  state.counters["ratio"] = ratio;
  std::printf("first content: program %.0f ms, minimal view %.0f ms (medians of %zu), ratio %.2f (target <= 1.10)\n",
              median(program_ms), median(minimal_ms), program_ms.size(), ratio);
}
BENCHMARK(BM_FirstContent)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--minimal") return minimal_view(argc, argv);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
