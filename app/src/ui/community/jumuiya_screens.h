#pragma once
// Communities: the list of the user's communities, joining one by its invite link, and the look pieces
// every community screen shares.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/kit/frame.h"
#include "ui/kit/icons.h"
#include "ui/kit/tokens.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zv {

class BrandButton;

// Registers the community list under its neighbour name, so the main menu opens it.
void useJumuiyaScreens();

// The community list; gives the conversation the user opened inside a community, or none.
QCoro::Task<ThreadPtr> openJumuiya(QWidget* context, std::shared_ptr<ChatCore> core);
// The join page of a pasted link or code; gives what the community home closed with.
QCoro::Task<ThreadPtr> openJumuiyaLink(QWidget* context, std::shared_ptr<ChatCore> core, QString text);

// The icon and label (current language) of a kind.
std::pair<ZvIcon, QString> jumuiyaKindOf(const Json* kind);
// One light poll; failures are swallowed.
QCoro::Task<> _sync(std::shared_ptr<ChatCore> core);

namespace jumuiya {
// The violet gradient of action rows and the join page.
const Gradient& violet();
// A 40 square with rounded corners and the icon: white on the gradient, or gold on the surface tint.
QWidget* _icon(ZvIcon icon, const Gradient* gradient, QWidget* parent);
// A spinner while the error is empty, else the error centred in the failure colour.
QWidget* _loading(const QString& error, QWidget* parent);
QLabel* _hint(const QString& text, QWidget* parent, Qt::Alignment align = Qt::AlignLeft);
QWidget* _head(const QString& text, QWidget* parent);
// The page's top bar: back, the title, and a refresh button when given.
QWidget* _bar(ZvPage* page, QLabel*& title, std::function<void()> refresh);
// The page's frame: the top bar over a scrolling column with these margins and spacing; gives the column.
QVBoxLayout* _scrollPage(ZvPage* page, QLabel*& title, std::function<void()> refresh, const QMargins& margins,
                         int spacing);
// A search field with the magnifier at its start.
QLineEdit* _search(QWidget* parent);
// A side x side tile with rounded corners: the icon in white on the gradient, or gold on the tint.
QWidget* _tile(ZvIcon icon, const Gradient* gradient, int side, qreal radius, qreal iconSize, QWidget* parent);
// A tappable row: icon, title and (when not empty) the subtitle.
QWidget* _row(QWidget* icon, const QString& title, const QString& subtitle, std::function<void()> onTap,
              QWidget* parent, bool danger = false);
}  // namespace jumuiya

// A painted list of rows that a search narrows: only the rows in sight are drawn. A subclass holds the
// rows and says how tall each is and whether it matches; the list keeps the shown rows and their tops.
class JumuiyaRowList : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  // The search text, trimmed and lower-cased here.
  void setSearch(const QString& text);
  int shownCount() const { return int(shown_.size()); }
  // The names of the rows shown, in order.
  QStringList names() const;
  QSize sizeHint() const override { return {320, height()}; }

 protected:
  virtual int rowCount() const = 0;
  // Whether a row matches a search that is not empty.
  virtual bool rowMatches(int row, const QString& search) const = 0;
  virtual int rowHeight(int row) const = 0;
  virtual QString rowName(int row) const = 0;
  // Told each time the rows were placed again.
  virtual void rowsPlaced() {}
  // Places the rows that match the search one under the other and sets the list's height to them.
  void layoutRows();
  // The shown row at y, or -1.
  int rowAt(int y) const;
  // The row behind a shown one.
  int rowOf(int shown) const { return shown_[std::size_t(shown)]; }
  // Where a shown row stands.
  QRect rowRect(int shown) const;
  // The first shown row that meets a rectangle and the one after the last.
  std::pair<int, int> shownIn(const QRect& rect) const;

 private:
  std::vector<int> shown_;
  std::vector<int> tops_;  // top of each shown row, then the end
  QString search_;
};

// The page of one community.
ZvPage* makeJumuiyaHome(std::shared_ptr<ChatCore> core, const QString& id);
// The create page; closes with the new community's id text.
ZvPage* makeJumuiyaEdit(std::shared_ptr<ChatCore> core);

class JumuiyaListScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit JumuiyaListScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  void rebuild() override { _redraw(); }

  QCoro::Task<> _load();
  QCoro::Task<> _home(QString id);
  QCoro::Task<> _start();
  QCoro::Task<> _joinWithLink();

  const std::optional<Json>& summaries() const { return summaries_; }
  bool ready() const { return ready_; }
  const QString& error() const { return error_; }
  int loads() const { return loads_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _redraw();
  std::shared_ptr<ChatCore> core_;
  std::optional<Json> summaries_;
  bool ready_ = true;
  QString error_;
  int loads_ = 0;
  QVBoxLayout* body_ = nullptr;
  QLabel* title_ = nullptr;
};

class JumuiyaJoinScreen : public ZvPage {
  Q_OBJECT
 public:
  JumuiyaJoinScreen(std::shared_ptr<ChatCore> core, QString code, QWidget* parent = nullptr);
  void rebuild() override { _redraw(); }

  QCoro::Task<> _load();
  QCoro::Task<> _join();
  QCoro::Task<> _home(QString id);

  const std::optional<Json>& preview() const { return preview_; }
  bool busy() const { return busy_; }
  const QString& error() const { return error_; }
  const QString& code() const { return code_; }

 private:
  void _redraw();
  std::shared_ptr<ChatCore> core_;
  QString code_;
  std::optional<Json> preview_;
  bool busy_ = false;
  QString error_;
  QVBoxLayout* body_ = nullptr;
  QLabel* title_ = nullptr;
};

}  // namespace zv
