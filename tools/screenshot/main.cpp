// quillmart_screenshot --screen <name>|all --size 1280x720 [--out file.png | --dir folder]
// Renders screens off screen (no display needed) so they can be looked at without clicking through.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QPixmap>
#include <cstdio>

#include "core/serial_worker.h"
#include "screens.h"
#include "style/app_theme.h"

namespace {
bool render(const NamedScreen& screen, QSize size, const QString& path) {
  QWidget* w = screen.build();
  w->setAttribute(Qt::WA_DontShowOnScreen);
  w->resize(size);
  w->show();
  // A few rounds: layouts that follow a size settle one posted event after another.
  for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
  const bool ok = w->grab().save(path, "PNG");
  delete w;
  std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
  return ok;
}

int run(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  AppTheme::apply(app);
  QCommandLineParser args;
  args.addHelpOption();
  args.addOption({"screen", "Screen name, or all.", "name", "all"});
  args.addOption({"size", "Width x height.", "WxH", "1280x720"});
  args.addOption({"out", "Output file (one screen).", "file"});
  args.addOption({"dir", "Output folder (all screens).", "folder", "screenshots"});
  args.addOption({"list", "List the screen names."});
  args.process(app);

  if (args.isSet("list")) {
    for (const auto& s : namedScreens()) std::printf("%s\n", qPrintable(s.name));
    return 0;
  }
  const QStringList wh = args.value("size").split('x');
  const QSize size(wh.value(0).toInt(), wh.value(1).toInt());
  if (size.isEmpty()) {
    std::fprintf(stderr, "bad --size\n");
    return 2;
  }
  const QString wanted = args.value("screen");
  bool any = false, ok = true;
  for (const auto& s : namedScreens()) {
    if (wanted != "all" && s.name != wanted) continue;
    any = true;
    QString path = args.value("out");
    if (path.isEmpty() || wanted == "all") {
      QDir().mkpath(args.value("dir"));
      path = QDir(args.value("dir")).filePath(QString("%1_%2x%3.png").arg(s.name).arg(size.width()).arg(size.height()));
    }
    ok = render(s, size, path) && ok;
  }
  if (!any) std::fprintf(stderr, "no screen named %s (see --list)\n", qPrintable(wanted));
  return any && ok ? 0 : 1;
}
}  // namespace

// Workers end before main returns: none may run while the statics are destroyed.
int main(int argc, char** argv) {
  const int code = run(argc, argv);
  SerialWorker::stopAll();
  return code;
}
