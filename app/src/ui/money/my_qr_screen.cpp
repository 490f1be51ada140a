/*
 * Shows the user's pay link as a QR code and rebuilds it as a price is typed. Typing sets amount_,
 * with 0 standing for no fixed amount, and _redraw then derives the code, the amount line and the
 * error line from it. The link is made afresh by _link on each use, so the code and the copied
 * text agree. The amount field is created once and moved into each new layout, which is how the
 * typed text outlives a rebuild; the other widgets are made again by _build.
 */
#include "ui/money/my_qr_screen.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "net/api.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "shop/business.h"
#include "ui/kit/controls.h"
#include "ui/kit/form_column.h"
#include "ui/kit/layouts.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/qr_code.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/tokens.h"

namespace zv {
namespace {

QLabel* qrLine(const QString& text, const QFont& font, const QColor& ink, QWidget* parent, const char* name = nullptr) {
  QLabel* label = zvTextLabel(text, font, ink, parent);
  label->setAlignment(Qt::AlignCenter);
  if (name) label->setObjectName(QString::fromLatin1(name));
  return label;
}

}  // namespace

MyQrScreen::MyQrScreen(std::shared_ptr<ChatCore> core, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), amountField_(new QLineEdit) {
  setObjectName("zvMyQrScreen");
  setAutoFillBackground(true);
  amountField_->setObjectName("zvMyQrAmount");
  amountField_->setInputMethodHints(Qt::ImhDigitsOnly);
  QPointer<MyQrScreen> self(this);
  // Text that parseAmount refuses, as well as an empty field, gives 0, so a price typed earlier
  // does not linger in the link after the text has become invalid.
  connect(amountField_, &QLineEdit::textChanged, this, [self](const QString& typed) {
    if (!self) return;
    self->amount_ = parseAmount(typed).value_or(0);
    self->_redraw();
  });
  _build();
}

// Once the field sits in a form, Qt's object tree deletes it with its parent. Without a parent
// nothing else would, so it is deleted here.
MyQrScreen::~MyQrScreen() {
  if (!amountField_->parent()) delete amountField_;
}

QString MyQrScreen::_link() const { return payLink(core_->api().base(), core_->userId(), amount_); }

void MyQrScreen::_build() {
  // The field must leave the old form before dropLayout clears the page, or it would be deleted
  // along with the form and amountField_ would dangle.
  amountField_->setParent(nullptr);
  dropLayout(this);
  setPalette(QPalette());
  auto* column = flushColumn(this);
  QPointer<MyQrScreen> self(this);
  column->addWidget(new PageBar(zv::tr("My QR code", "QR code yangu"), this));

  auto* form = new QWidget;
  form->setMaximumWidth(480);
  auto* inner = new QVBoxLayout(form);
  inner->setContentsMargins(16, 8, 16, 24);
  inner->setSpacing(8);
  inner->addWidget(qrLine(zv::tr("Anyone on Zelvoran scans it and pays into your wallet, free and at once. Shops can print it.",
                                 "Yeyote kwenye Zelvoran anaiskani na kulipa kwenye wallet yako, bure na papo hapo. Maduka "
                                 "yanaweza kuichapisha."),
                          zvFont(13), Zv::muted(), form));
  auto* panel = new QWidget(form);
  panel->setObjectName("zvMyQrPanel");
  panel->setAttribute(Qt::WA_StyledBackground, true);
  // The code's background is white whatever colours the rest of the page uses. The selector names
  // this one panel, so the style does not spread to its children.
  panel->setStyleSheet(QStringLiteral("#zvMyQrPanel { background: white; border-radius: 16px; }"));
  auto* inside = new QVBoxLayout(panel);
  inside->setContentsMargins(14, 14, 14, 14);
  qr_ = new QrCodeView(_link(), 230, 0, panel);
  inside->addWidget(qr_);
  inner->addSpacing(6);
  inner->addWidget(panel, 0, Qt::AlignHCenter);
  amountLine_ = qrLine(QString(), zvFont(20, QFont::Black), Zv::text(), form, "zvMyQrAmountLine");
  inner->addWidget(amountLine_);
  inner->addWidget(qrLine(valueText(core_->me(), "name").value_or(QString()), zvFont(16, QFont::Bold), Zv::text(),
                          form, "zvMyQrName"));
  inner->addWidget(qrLine(valueText(core_->me(), "phone").value_or(QString()), zvFont(13), Zv::muted(), form, "zvMyQrPhone"));
  inner->addSpacing(10);
  inner->addWidget(zvTextLabel(zv::tr("Amount (optional)", "Kiasi (si lazima)"), zvFont(13, QFont::DemiBold), Zv::text(), form));
  amountField_->setParent(form);
  amountField_->setPlaceholderText(zv::tr("Any amount", "Kiasi chochote"));
  amountField_->setMinimumHeight(40);
  // Changing a widget's parent hides it, so the field has to be shown again after each move.
  amountField_->show();
  inner->addWidget(amountField_);
  amountError_ = formErrorLine(form, QStringLiteral("zvMyQrAmountError"));
  inner->addWidget(amountError_);
  inner->addWidget(zvTextLabel(zv::tr("Set it for a price; leave it empty to let the payer type it.",
                                      "Weka kwa bei maalum; acha wazi ili mlipaji aandike."),
                               zvFont(12), Zv::muted(), form));
  auto* copy = new ZvWindowButton(zv::tr("Copy the link", "Kopi link"), [self] {
    if (self) self->copyLink();
  }, ZvWindowButton::Kind::Plain, icons::copy, form);
  copy->setObjectName("zvMyQrCopy");
  inner->addWidget(copy);
  inner->addStretch();
  column->addWidget(centredScroll(form, this), 1);
  // amount_ outlives a rebuild while the amount and error lines are new and empty, so they are
  // filled from the current state here.
  _redraw();
}

void MyQrScreen::_redraw() {
  // qr_ is null until the first build has made the code view, and the lines used below are made in
  // that same build.
  if (!qr_) return;
  qr_->setText(_link());
  amountLine_->setText(amount_ >= 1 ? tsh(amount_) : QString());
  amountLine_->setVisible(amount_ >= 1);
  // An amount with cents or too large is said; the code then holds no amount, as for no amount.
  const QString refused = amount_ >= 1 ? QString() : amountRefusedText(amountField_->text());
  // A refusal is looked up just when no amount was taken, so a valid price and an error never show
  // together. With amount_ at 0 the link and the code are those of an open amount.
  amountError_->setText(refused);
  amountError_->setVisible(!refused.isEmpty());
}

void MyQrScreen::copyLink() {
  QGuiApplication::clipboard()->setText(_link());
  _say(this, zv::tr("Link copied", "Link imekopiwa"));
}

void useMyQr() {
  setNeighbour(neighbour::myQr, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    // Without a core there is no user to make a link for, so no page is opened and the caller gets
    // an empty value.
    if (!args.core) co_return QVariant();
    co_return co_await openSubScreen(context, new MyQrScreen(std::move(args.core)));
  });
}

}  // namespace zv
