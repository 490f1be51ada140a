#pragma once
// The start's mark, for measuring a start from outside: with ZELVORAN_START_MARK set, a program prints
// one line to stderr once a frame of its window is out, with what the process holds at that moment:
//   zv-start-mark page=<the page shown> rss_kb=<resident memory> shared_objects=<mapped> font_files=<mapped>
// Header only, and Qt Core only: the start bench's bare window prints the same line.
#include <QByteArray>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <utility>

namespace zv::host {

inline bool startMarkWanted() { return qEnvironmentVariableIsSet("ZELVORAN_START_MARK"); }

struct StartFigures {
  long rssKb = 0;
  int sharedObjects = 0;  // distinct shared object files mapped
  int fontFiles = 0;      // distinct font files mapped
};

inline StartFigures readStartFigures() {
  StartFigures figures;
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly))
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("VmRSS:")) figures.rssKb = line.mid(6).trimmed().split(' ').first().toLong();
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (maps.open(QIODevice::ReadOnly)) {
    QSet<QByteArray> objects, fonts;
    for (const QByteArray& line : maps.readAll().split('\n')) {
      const qsizetype slash = line.indexOf('/');
      if (slash < 0) continue;
      const QByteArray path = line.mid(slash);
      const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
      if (name.endsWith(".so") || name.contains(".so.")) objects.insert(path);
      const QByteArray lower = name.toLower();
      if (lower.endsWith(".ttf") || lower.endsWith(".otf") || lower.endsWith(".ttc")) fonts.insert(path);
    }
    figures.sharedObjects = static_cast<int>(objects.size());
    figures.fontFiles = static_cast<int>(fonts.size());
  }
  return figures;
}

inline void printStartMark(const QString& page) {
  const StartFigures figures = readStartFigures();
  std::fprintf(stderr, "zv-start-mark page=%s rss_kb=%ld shared_objects=%d font_files=%d\n",
               page.isEmpty() ? "-" : qPrintable(page), figures.rssKb, figures.sharedObjects, figures.fontFiles);
  std::fflush(stderr);
}

// Installed on a window (its QWindow): prints the mark once each frame is out (after the event that drew
// it), until a frame shows a page other than `passing`, and at most ten times.
class StartMarker : public QObject {
 public:
  StartMarker(QObject* window, std::function<QString()> page, QString passing = {})
      : QObject(window), page_(std::move(page)), passing_(std::move(passing)) {}

  bool eventFilter(QObject*, QEvent* event) override {
    const bool frame = event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest;
    if (frame && !scheduled_ && marks_ < 10) {
      scheduled_ = true;
      QTimer::singleShot(0, this, [this] {
        scheduled_ = false;
        const QString shown = page_ ? page_() : QString();
        printStartMark(shown);
        ++marks_;
        if (passing_.isEmpty() || shown != passing_) marks_ = 10;
      });
    }
    return false;
  }

 private:
  std::function<QString()> page_;
  QString passing_;
  bool scheduled_ = false;
  int marks_ = 0;
};

}  // namespace zv::host
