#pragma once
// Small pieces many screens share: the chats in list order and their avatars, the search field, the
// danger row, the form error line, the pill chip, and opening a screen over another.
#include <QLabel>
#include <exception>
#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"

class QHBoxLayout;
class QLineEdit;
class QVBoxLayout;

namespace zv {

// Every conversation, archived ones and channels too, newest first by sort_at as text.
std::vector<ThreadPtr> _allChats(const ChatCore& core);
// The avatar of a conversation at 38: the group look for all but direct chats, never online.
AvatarInfo _avatarInfo(const ChatCore& core, const ChatThread& thread, qreal size = 38);
ZvAvatar* _avatar(const ChatCore& core, const ChatThread& thread, QWidget* parent = nullptr);
// A dense search field: "Search", a magnifier in front; every change of the text calls onChange.
QLineEdit* _searchBox(std::function<void(QString)> onChange, QWidget* parent = nullptr);
// Puts the magnifier in front of a search field's text.
void _searchGlass(QLineEdit* field);
// A framed row with a trash icon and the label in red, and an optional note under it.
QWidget* _dangerRow(Action action, QString label, QString note = {}, QWidget* parent = nullptr);
// Fills a widget with a colour, or with the look's panel colour.
void fillWith(QWidget* widget, const QColor& colour);
void fillPanel(QWidget* widget);
// A page in the panel colour gets a new content widget with a bare column (no margins, no spacing),
// for pages that build their content again on a change of look or language.
QWidget* newPageContent(QWidget* page, QVBoxLayout*& column);
// A failure as the page says it: the server's text, else a general one (or `otherwise`).
QString _errorText(std::exception_ptr error);
QString _errorText(std::exception_ptr error, const QString& otherwise);
// A failure told in full: the server's or the crypto layer's text, else the error's own, else `otherwise`.
QString _failureText(std::exception_ptr failure, const QString& otherwise);
// Awaits the work. Gives the server's or the crypto layer's message when it fails so (other failures
// pass on), an empty text when it went.
QCoro::Task<QString> _failureMessage(QCoro::Task<> work);
// "This is not ready yet. Try again later."
QString _notReady();

// The form error line: takes no room while empty, else the text in red 10 px under what is above.
class ErrorLine : public QLabel {
  Q_OBJECT
 public:
  explicit ErrorLine(QWidget* parent = nullptr);
  void setError(const QString& text);
};

// Opens a screen over the context: a 460 x 560 window when the app window is wider than 768 (taller
// when what it holds grows, see ZvLayer), else a page on its page stack. Gives what the screen closed with. A window that is not dismissible closes only
// when the screen finishes: not on Escape or a click outside.
QCoro::Task<QVariant> openSubScreen(QWidget* context, ZvPage* screen, bool dismissible = true);
// Opens a viewer page on the navigator `from` lives under; without one, as a 900 x 700 window of its
// own that closes when the page finishes.
void openViewerPage(QWidget* from, ZvPage* viewer);

// One chip of a chip line: the key it chooses, its label and its object name.
struct ChipChoice {
  QString key, label, name;
};
// A line of filter chips from the left, `gap` apart, the chip of `chosen` lit; a tap calls `choose`
// with its key. The chips are made under `parent`.
QHBoxLayout* chipLine(const std::vector<ChipChoice>& choices, const QString& chosen,
                      std::function<void(const QString&)> choose, QWidget* parent, int gap = 8);

// A pill chip: a label and/or an icon, the gold gradient when selected.
class _Chip : public ZvPressable {
  Q_OBJECT
 public:
  _Chip(QString label, bool selected, Action action, ZvIcon icon = {}, QString tooltip = {}, QWidget* parent = nullptr);
  bool selected() const { return selected_; }
  const QString& label() const { return label_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString label_;
  bool selected_;
  ZvIcon icon_;
};

}  // namespace zv
