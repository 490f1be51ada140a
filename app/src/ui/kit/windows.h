#pragma once
// Windows and action menus over the current screen. Each opens at once, waits without blocking and gives
// back what was chosen; after awaiting, a caller checks that its own screen is still shown.
#include <QList>
#include <QPoint>
#include <QString>
#include <QVariant>
#include <optional>

#include <qcoro/qcorotask.h>

#include "ui/kit/icons.h"
#include "ui/kit/tokens.h"

class QWidget;

namespace zv {

class ZvPage;

// A window's title: a name that stays as it is, or a text in both languages that follows the app language
// while the window is open (zv::trTitle).
class ZvWindowTitle {
 public:
  ZvWindowTitle(QString fixed) : english_(fixed), swahili_(std::move(fixed)) {}  // NOLINT: a name converts
  ZvWindowTitle(const char* fixed) : ZvWindowTitle(QString::fromUtf8(fixed)) {}  // NOLINT
  static ZvWindowTitle both(QString english, QString swahili) {
    ZvWindowTitle title(std::move(english));
    title.swahili_ = std::move(swahili);
    return title;
  }
  QString text() const;

 private:
  QString english_, swahili_;
};
// A window title in English and Swahili.
inline ZvWindowTitle trTitle(QString english, QString swahili) {
  return ZvWindowTitle::both(std::move(english), std::move(swahili));
}

// A window at most 460 wide and, as it opens, 85 % of the screen high: a badge with the icon in the
// gradient, the title, a close button, then the body (scrolling when tall). A body that grows while
// shown makes the window taller, up to the screen's room, before it scrolls. Gives what the body closed it with
// (closeZvWindow), or nothing for the close button, a click outside and Escape. Like the body's own
// buttons, the close button closes at once; a click outside and Escape ask first where the user changed
// a field in the body (see ZvLayer).
QCoro::Task<QVariant> showZvWindow(QWidget* screen, ZvWindowTitle title, ZvIcon icon, Gradient gradient, QWidget* body);
// Pushes the page on the navigator over `screen`, or shows it in such a window where there is none.
QCoro::Task<QVariant> showPage(QWidget* screen, ZvPage* page, ZvWindowTitle title, ZvIcon icon, Gradient gradient);
// Closes the window or menu that holds `inside` with a result.
void closeZvWindow(QWidget* inside, QVariant result = {});

// A yes-or-no question; true only when the action button was pressed. The danger style (default) has a
// pink badge and a red button; otherwise a violet badge and a primary button. The other button says
// "Cancel" unless `cancelLabel` is given; a question whose title says it all has no text.
QCoro::Task<bool> zvConfirm(QWidget* screen, ZvIcon icon, ZvWindowTitle title, QString text, QString actionLabel,
                            bool danger = true, QString cancelLabel = {});

struct ZvPromptOptions {
  QString initial{};
  int max = 60;
};
// One line of text: the text trimmed (possibly empty) on Save or Enter, nothing on Cancel or close.
QCoro::Task<std::optional<QString>> zvPrompt(QWidget* screen, ZvIcon icon, ZvWindowTitle title, QString fieldLabel,
                                             ZvPromptOptions options = {});

struct ZvAction {
  QString id;  // what showZvActions gives back
  ZvIcon icon;
  QString label;
  bool danger = false;
};

struct ZvActionsOptions {
  std::optional<QPoint> at;              // global position of the popup's corner; the centre when none
  QWidget* header = nullptr;             // shown first; the menu takes it over
  std::optional<QString> reactionsMine;  // when given, the reaction row shows, this one marked
};

// The reactions of the reaction row, in order.
const QStringList& zvReactions();

// An action menu: a sheet from the bottom on windows up to 768 wide, else a popup at `at`. Gives the chosen
// action's id, "react:" + a reaction, or nothing when dismissed.
QCoro::Task<std::optional<QString>> showZvActions(QWidget* screen, QList<ZvAction> actions,
                                                  ZvActionsOptions options = {});

// Paints a sheet that rises from the bottom: the top corners rounded, a grab handle near the top edge.
void paintSheet(QWidget* sheet, const QColor& fill, const QColor& handle);

}  // namespace zv
