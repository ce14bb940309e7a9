// Time to add a folder of 20,000 media files through the real window: the
// folder picker answered at once, the listing, the de-duplication and the
// rebuilt list box. Also the listing alone and a second add of the same
// folder (every path already present). Run it from a Release tree:
//   source_list_bench [file count] [repeats]
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include "sources/source_paths.h"
#include "ui/main_window.h"
#include "ui/user_prompts.h"

namespace {

// Stands in for the user: the folder question is answered with the path given at construction and
// no dialog opens, so the timings hold no waiting for a person. File questions come back empty,
// confirmations are accepted and messages are dropped.
class FolderAnswer : public mediasplit::UserPrompts {
 public:
  explicit FolderAnswer(QString folder) : folder_(std::move(folder)) {}
  QStringList pick_files(QWidget*, const QString&, const QString&, const QString&) override {
    return {};
  }
  QString pick_file(QWidget*, const QString&, const QString&, const QString&) override {
    return {};
  }
  QString pick_folder(QWidget*, const QString&, const QString&) override { return folder_; }
  void show_error(QWidget*, const QString&, const QString&) override {}
  bool confirm(QWidget*, const QString&, const QString&, const QString&, const QString&) override {
    return true;
  }
  void show_summary(QWidget*, const QString&, const QString&) override {}
  void notify(const QString&, const QString&) override {}

 private:
  QString folder_;
};

// Works on a copy, because sorting reorders the samples. An even count yields the upper middle: of
// 4 sorted values it is the one at index 2. The list must not be empty.
double median_ms(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs the step exactly once; nanoseconds divided by 1e6 keep the fraction, so 2,500,000 ns become
// 2.5 ms.
template <typename Step>
double time_ms(Step&& step) {
  QElapsedTimer timer;
  timer.start();
  step();
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt reads this variable while QApplication is constructed, so it has to be set before that. A
  // value from the caller wins, which allows a run on a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;

  QTemporaryDir dir;
  for (int i = 0; i < count; ++i) {
    // Numbers are padded to five digits, so 7 gives track_00007.mp3. The files stay empty, and
    // each is closed at the end of its turn, so the loop never holds more than one open.
    QFile file(dir.filePath(QStringLiteral("track_%1.mp3").arg(i, 5, 10, QLatin1Char('0'))));
    if (!file.open(QIODevice::WriteOnly)) {
      std::fprintf(stderr, "cannot create the test files\n");
      return 1;
    }
  }

  std::vector<double> listing;
  std::vector<double> first_add;
  std::vector<double> second_add;
  FolderAnswer answer(dir.path());
  for (int r = 0; r < repeats; ++r) {
    // The result is thrown away; timing the walk alone shows how much of the add_folder figures is
    // listing.
    listing.push_back(time_ms([&] { mediasplit::_expand_dirs({dir.path()}, true); }));
    // Each repeat needs a new window: in a reused one the "first" add would meet the paths of the
    // round before.
    mediasplit::MainWindow window(answer, true, QStringLiteral("拖拽可用（Qt）"));
    window.show();
    first_add.push_back(time_ms([&] {
      window.add_folder();
      QCoreApplication::processEvents();  // the list box lays out and paints
    }));
    second_add.push_back(time_ms([&] {
      window.add_folder();
      QCoreApplication::processEvents();
    }));
    // Checked after both adds, outside the timed steps. Lost files would lower the number and a
    // failed de-duplication would raise it (40,000 instead of 20,000), and the timings would then
    // describe different work.
    if (window.source_items().size() != count) {
      std::fprintf(stderr, "expected %d paths, got %lld\n", count,
                   static_cast<long long>(window.source_items().size()));
      return 1;
    }
  }
  std::printf("files: %d, repeats: %d (median)\n", count, repeats);
  std::printf("listing the folder (recursive walk): %8.1f ms\n", median_ms(listing));
  std::printf("add_folder into an empty list:       %8.1f ms\n", median_ms(first_add));
  std::printf("add_folder again (all present):      %8.1f ms\n", median_ms(second_add));
  return 0;
}
