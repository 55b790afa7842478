// quillmart_screenshot --screen <name>|all --size 1280x720 [--out file.png | --dir folder] [--check-glyphs]
// Renders screens off screen (no display needed) so they can be looked at without clicking through.
// --check-glyphs also lists every text on them with a character the shipped font lacks (drawn by a
// system font that has it), and fails when one of them has no font here at all (a replacement box).
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRawFont>
#include <QTabBar>
#include <QTextDocument>
#include <cstdio>

#include "core/serial_worker.h"
#include "screens.h"
#include "style/app_theme.h"

namespace {
// The characters of `text` that the widget's own font file lacks; `boxes` gets those of them that
// no font on the machine has either, which are drawn as a replacement box.
QString missingIn(const QFont& font, const QString& text, QString* boxes) {
  const QRawFont raw = QRawFont::fromFont(font);
  const QFontMetrics withFallbacks(font);
  QString missing;
  for (const char32_t c : text.toUcs4()) {
    if (c < 0x20 || c == 0x2028 || c == 0x2029 || raw.supportsCharacter(c)) continue;
    missing += QString::fromUcs4(&c, 1);
    if (!withFallbacks.inFontUcs4(uint(c))) *boxes += QString::fromUcs4(&c, 1);
  }
  return missing;
}

// Lists the shown texts of `root` with characters their font lacks; answers how many of them
// show a replacement box.
int checkGlyphs(const QString& screen, QWidget* root) {
  int boxes = 0;
  const auto check = [&](QWidget* w, const QString& text) {
    if (text.isEmpty() || !w->isVisibleTo(root)) return;
    QString box;
    const QString missing = missingIn(w->font(), text, &box);
    if (missing.isEmpty()) return;
    if (!box.isEmpty()) ++boxes;
    std::fprintf(stderr, "%s: %s %s \"%s\": \"%s\" not in %s%s\n", qPrintable(screen), box.isEmpty() ? "note" : "BOX",
                 w->metaObject()->className(), qPrintable(text), qPrintable(missing),
                 qPrintable(QRawFont::fromFont(w->font()).familyName()),
                 box.isEmpty() ? ", drawn by a system font" : ", and in no font here");
  };
  QList<QWidget*> all = root->findChildren<QWidget*>();
  all.prepend(root);
  for (QWidget* w : all) {
    if (auto* l = qobject_cast<QLabel*>(w)) check(w, l->textFormat() == Qt::PlainText || !Qt::mightBeRichText(l->text()) ? l->text() : QString());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) check(w, b->text());
    if (auto* e = qobject_cast<QLineEdit*>(w)) check(w, e->text().isEmpty() ? e->placeholderText() : e->text());
    if (auto* c = qobject_cast<QComboBox*>(w)) check(w, c->currentText());
    if (auto* t = qobject_cast<QTabBar*>(w))
      for (int i = 0; i < t->count(); ++i) check(w, t->tabText(i));
  }
  return boxes;
}

bool render(const NamedScreen& screen, QSize size, const QString& path, bool glyphs) {
  QWidget* w = screen.build();
  w->setAttribute(Qt::WA_DontShowOnScreen);
  w->resize(size);
  w->show();
  // A few rounds: layouts that follow a size settle one posted event after another.
  for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
  bool ok = w->grab().save(path, "PNG");
  if (glyphs && checkGlyphs(screen.name, w) > 0) ok = false;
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
  args.addOption({"check-glyphs", "List texts with characters the shipped font lacks; fail on replacement boxes."});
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
    const QSize drawn = s.size.isEmpty() ? size : s.size;
    QString path = args.value("out");
    if (path.isEmpty() || wanted == "all") {
      QDir().mkpath(args.value("dir"));
      path = QDir(args.value("dir")).filePath(QString("%1_%2x%3.png").arg(s.name).arg(drawn.width()).arg(drawn.height()));
    }
    ok = render(s, drawn, path, args.isSet("check-glyphs")) && ok;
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
