/*
 * Shows simple placeholder pages where the ledger, the payment form and the new debt form would
 * open. Each open function builds a page, gives it to the navigator or a sub screen, and waits for
 * it to close. The way back calls finish() without a value, so the functions that answer with a
 * bool give false. No debt is read or sent here.
 */
#include "ui/shop/daftari_standin.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "lang.h"
#include "ui/controls.h"
#include "ui/frame.h"
#include "ui/organise_screens/folder_screens.h"

namespace zv {
namespace {

QLabel* daftariStandInLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // The line can be a thread's name, so any markup in it must show as typed.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: %1").arg(colour.name()));
  return label;
}

// A page with a title and a way back that names the screen it stands in for.
class DaftariStandInPage : public ZvPage {
 public:
  DaftariStandInPage(const QString& screen, const QString& title, const QString& line) {
    setObjectName("zvStandIn");
    // Tells the pages apart, since they all share one object name.
    setProperty("screen", screen);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 16);
    auto* head = new QWidget(this);
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(8, 8, 16, 8);
    auto* back = new ToolButton(icons::arrowLeft, zv::tr("Back", "Rudi"), [this] { finish(); }, 18, std::nullopt, head);
    back->setObjectName("zvStandInBack");
    row->addWidget(back);
    auto* heading = new QLabel(title, head);
    heading->setObjectName("zvStandInTitle");
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(zvFont(17, QFont::Bold));
    row->addWidget(heading, 1);
    column->addWidget(head);
    column->addStretch(1);
    if (!line.isEmpty()) column->addWidget(daftariStandInLabel(line, zvFont(15, QFont::DemiBold), Zv::screenText(), this));
    column->addWidget(daftariStandInLabel(zv::tr("This screen comes in a later version of Zelvoran.",
                                                 "Skrini hii itakuja kwenye toleo lijalo la Zelvoran."),
                                          zvFont(14), Zv::muted(), this));
    // With the stretch of 1 above, the texts sit a little over the middle: of 300 free pixels, 100
    // go above them and 200 below.
    column->addStretch(2);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Zv::bg());
  }
};

// Hands back the task without waiting; the open functions do the waiting.
QCoro::Task<QVariant> showDaftariStandIn(QWidget* context, ZvPage* page) {
  if (Navigator* navigator = Navigator::of(context)) return navigator->push(page);
  return openSubScreen(context, page);
}

}  // namespace

QCoro::Task<> openDaftariScreen(QWidget* context, std::shared_ptr<ChatCore> core) {
  (void)core;
  // Checked before the page is built, so that no page without an owner is left behind.
  if (!context) co_return;
  co_await showDaftariStandIn(context, new DaftariStandInPage(QStringLiteral("DaftariScreen"),
                                                              QStringLiteral("Daftari la madeni"), QString()));
}

QCoro::Task<bool> openDebtPayScreen(QWidget* context, std::shared_ptr<ChatCore> core, Json debt, bool cash) {
  (void)core;
  (void)debt;
  if (!context) co_return false;
  auto* page = new DaftariStandInPage(QStringLiteral("DebtPayScreen"),
                                      cash ? zv::tr("Paid in cash", "Imelipwa taslimu") : zv::tr("Pay a debt", "Lipa deni"),
                                      QString());
  // Both forms of the page carry the same screen name, so this property tells them apart.
  page->setProperty("cash", cash);
  const QVariant result = co_await showDaftariStandIn(context, page);
  // A page closed without a value gives an invalid QVariant, which converts to false.
  co_return result.toBool();
}

QCoro::Task<bool> openDebtNewScreen(QWidget* context, std::shared_ptr<ChatCore> core, ThreadPtr thread) {
  (void)core;
  if (!context) co_return false;
  // The thread may be null; the name is then empty and the page leaves its line out.
  const QString name = thread ? thread->name() : QString();
  const QVariant result = co_await showDaftariStandIn(
      context, new DaftariStandInPage(QStringLiteral("DebtNewScreen"), zv::tr("Write a debt", "Andika deni"), name));
  co_return result.toBool();
}

}  // namespace zv
