/*
 * Lets a shop owner edit a business profile with a price list and a map pin, and turn a public
 * shop link on or off. BusinessScreen loads the stored record, copies it through _take into held_
 * and a few members, and builds its widgets from those; form() reads the widgets back for _save.
 * ShopLinkScreen draws itself anew from loading_, busy_, link_ and error_. Both screens use the
 * record cache behind _myShop(), which saving, removing and switching the link change once the
 * server has answered. Requests are coroutines that can outlast their page, so they hold a
 * QPointer to it.
 */
#include "ui/shop/business_screens.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrent>
#include <cmath>

#include <qcoro/qcorofuture.h>

#include "ui/kit/link_screens.h"
#include "net/api.h"
#include "base/async.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "base/share_text.h"
#include "money/amounts.h"
#include "ui/account/account_parts.h"
#include "ui/kit/controls.h"
#include "ui/kit/form_column.h"
#include "ui/kit/layouts.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/qr_code.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/card_parts.h"
#include "ui/shop/shop_screens.h"
#include "ui/shop/shop_parts.h"
#include "ui/kit/tokens.h"
#include "ui/kit/frame.h"
#include "ui/kit/windows.h"
#include "base/work_pool.h"

namespace zv {
namespace {

// Longest side of an item photo in pixels. Larger pictures shrink with their proportions kept, so
// 4000 by 3000 becomes 360 by 270; smaller ones are not enlarged.
constexpr int kItemPhotoSide = 360;
// The one quality tried. A JPEG that still exceeds kItemPhotoMaxBytes is refused, not encoded
// again at a lower setting.
constexpr int kItemPhotoQuality = 75;
// A picture file larger than this is not read at all.
constexpr qint64 kItemPhotoFileMax = 64LL * 1024 * 1024;
// In logical pixels; the tile's paintEvent turns it into device pixels when it asks for the
// picture.
constexpr int kItemTile = 54;

// A limit of 0 leaves the field without limitField, which the price field uses because its text is
// checked as an amount in BusinessScreen::_save.
QLineEdit* bizField(const char* name, const QString& hint, int limit, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(QString::fromLatin1(name));
  field->setPlaceholderText(hint);
  if (limit > 0) limitField(field, limit);
  field->setMinimumHeight(38);
  return field;
}

// The page's own app bar: back and the title.
QWidget* bizAppBar(ZvPage* page, const QString& title) { return new PageBar(title, page); }

// A column of at most 600 pixels, centred, in a scroll area under the app bar.
QVBoxLayout* bizPage(ZvPage* page, const QString& title, QWidget** content) {
  // The screens call this again on the same page whenever they rebuild, and a QWidget takes only
  // one layout, so the former one has to go before flushColumn sets the next.
  dropLayout(page);
  page->setPalette(QPalette());
  auto* column = flushColumn(page);
  column->addWidget(bizAppBar(page, title));
  auto* form = new QWidget;
  form->setMaximumWidth(600);
  auto* inner = new QVBoxLayout(form);
  inner->setContentsMargins(16, 8, 16, 24);
  inner->setSpacing(6);
  // Stretch 1 gives the scroll area all the height the app bar leaves.
  column->addWidget(centredScroll(form, page), 1);
  *content = form;
  return inner;
}

// The photo tile of an item row: the picture, or an image icon on a plain tile.
class ItemPhotoTile : public QAbstractButton {
 public:
  ItemPhotoTile(std::shared_ptr<ChatCore> core, QWidget* parent) : QAbstractButton(parent), core_(std::move(core)) {
    setObjectName("zvItemPhoto");
    setFixedSize(kItemTile, kItemTile);
    setCursor(Qt::PointingHandCursor);
    setToolTip(zv::tr("Photo", "Picha"));
    QPointer<ItemPhotoTile> self(this);
    // A photo may not be ready when the tile first paints. The signal's argument is ignored, so a
    // tile repaints when some other photo settles too; that costs one extra paint and no more.
    connect(&ProductPhotos::instance(), &ProductPhotos::settled, this, [self](const QString&) {
      if (self) self->update();
    });
  }
  void setPhoto(const QString& photo) {
    photo_ = photo;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRectF box(0, 0, kItemTile, kItemTile);
    if (!photo_.isEmpty()) {
      // Rounded up so the picture is never requested smaller than the tile: at a pixel ratio of
      // 1.25, 54 becomes 67.5 and then 68.
      const int device = static_cast<int>(std::ceil(kItemTile * devicePixelRatioF()));
      paintProductPhoto(p, box, ProductPhotos::instance().lookup(core_, photo_, device));
      return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(box, 12, 12);
    p.fillPath(clip, Zv::surface2());
    paintIcon(p, box, icons::image, 20, Zv::dim());
  }

 private:
  std::shared_ptr<ChatCore> core_;
  QString photo_;
};

}  // namespace

// The box holds exactly one QLabel. _buildForm relies on that when it fetches the items title with
// findChild.
QWidget* _section(const QString& text, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 18, 0, 6);
  column->addWidget(zvNamedLabel(text, zvFont(13, QFont::Bold), Zv::muted(), box));
  return box;
}

QWidget* _hint(const QString& text, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 4, 0, 6);
  column->addWidget(zvNamedLabel(text, zvFont(12.5), Zv::muted(), box));
  return box;
}

// Turns a picture file into a small JPEG: read, shrink, flatten onto white, encode. Each failure
// throws the same ApiException, whether the file cannot be opened, is too big, is not a readable
// picture or encodes to too many bytes. It does not touch widgets, so it can run on a worker.
QByteArray itemPhotoBytes(const QString& path) {
  const ApiException refused(zv::tr("This picture could not be used.", "Picha hii haikuweza kutumika."), 0);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kItemPhotoFileMax) throw refused;
  QByteArray bytes = file.readAll();
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer);
  // Applies the orientation stored in the file during read(). reader.size() still gives the size
  // before turning, which does no harm because the bounds are square: 4000 by 3000 is scaled to
  // 360 by 270 and then turned to 270 by 360.
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  // Asking the reader for the small size spares the full picture from being held in memory where
  // the format can scale while decoding. Some formats do not tell their size in advance; then this
  // is skipped and the check after read() does the shrinking.
  if (full.isValid() && !full.isEmpty() &&
      (full.width() > kItemPhotoSide || full.height() > kItemPhotoSide))
    reader.setScaledSize(full.scaled(kItemPhotoSide, kItemPhotoSide, Qt::KeepAspectRatio));
  QImage image = reader.read();
  if (image.isNull()) throw refused;
  if (image.width() > kItemPhotoSide || image.height() > kItemPhotoSide)
    image = image.scaled(kItemPhotoSide, kItemPhotoSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  // JPEG has no transparency, so see-through parts are painted over white here instead of being
  // left to the encoder.
  if (image.hasAlphaChannel()) {
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter p(&flat);
    p.drawImage(0, 0, image);
    // Ended before the assignment, because copying a QImage that is still being painted on makes a
    // deep copy.
    p.end();
    image = flat;
  }
  QByteArray jpeg;
  QBuffer out(&jpeg);
  out.open(QIODevice::WriteOnly);
  QImageWriter writer(&out, "jpeg");
  writer.setQuality(kItemPhotoQuality);
  if (!writer.write(image) || jpeg.size() > kItemPhotoMaxBytes) throw refused;
  return jpeg;
}

// On a worker: exceptions do not cross back from there, so a refusal is the empty result.
QByteArray itemPhotoOrNothing(QString path) {
  try {
    return itemPhotoBytes(path);
  } catch (...) {
    // An encoded JPEG is never empty, so this value cannot be mistaken for a picture.
    // BusinessScreen::_photo turns it back into the refusal message on its own thread.
    return {};
  }
}

// Packs the picture into the row's photo string, so choosing one makes no server call by itself.
// Base64 makes 4 characters of every 3 bytes: 30,000 bytes become 40,000 characters after the
// 23-character prefix.
QString itemPhotoUri(const QByteArray& jpeg) {
  return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64());
}

// ---- one row of the price list

_Item::_Item(std::shared_ptr<ChatCore> core, const BusinessItemForm& item, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), id_(item.id), stockWas_(item.stockWas), photo_(item.photo) {
  setObjectName("zvBusinessItem");
  auto* frame = new QHBoxLayout(this);
  frame->setContentsMargins(10, 10, 6, 10);
  frame->setSpacing(10);
  auto* tile = new ItemPhotoTile(core_, this);
  tile->setPhoto(photo_);
  tile_ = tile;
  // The row only reports clicks on the photo and on Remove. BusinessScreen acts on them, since it
  // owns the list of rows and can tell whether the page is still open.
  connect(tile_, &QAbstractButton::clicked, this, [this] { emit photoWanted(); });
  frame->addWidget(tile_, 0, Qt::AlignTop);
  auto* fields = new QVBoxLayout;
  fields->setSpacing(6);
  name_ = bizField("zvItemName", zv::tr("Item", "Bidhaa"), 60, this);
  name_->setText(item.name);
  fields->addWidget(name_);
  auto* pair = new QHBoxLayout;
  pair->setSpacing(8);
  price_ = bizField("zvItemPrice", zv::tr("Price", "Bei"), 0, this);
  // This is QLineEdit's own default maximum, so a long price stays as typed and is refused with a
  // message in _save instead of being cut to a different amount.
  price_->setMaxLength(32767);
  // Only a hint for on-screen keyboards. Other characters can still be typed or pasted, so the
  // text must not be taken for a number.
  price_->setInputMethodHints(Qt::ImhDigitsOnly);
  price_->setText(item.price);
  auto* pricePrefix = zvNamedLabel(QStringLiteral("TSh "), zvFont(13), Zv::muted(), this);
  pricePrefix->setWordWrap(false);
  auto* priceBox = new QHBoxLayout;
  priceBox->setSpacing(2);
  priceBox->addWidget(pricePrefix);
  priceBox->addWidget(price_, 1);
  stock_ = bizField("zvItemStock", zv::tr("Stock", "Idadi"), 7, this);
  stock_->setInputMethodHints(Qt::ImhDigitsOnly);
  stock_->setText(item.stock);
  pair->addLayout(priceBox, 3);
  pair->addWidget(stock_, 2);
  fields->addLayout(pair);
  frame->addLayout(fields, 1);
  remove_ = new ToolButton(icons::xmark, zv::tr("Remove", "Ondoa"), [this] { emit removeWanted(); }, 15, Zv::muted(), this);
  remove_->setObjectName("zvItemRemove");
  remove_->setToolTip(zv::tr("Remove", "Ondoa"));
  frame->addWidget(remove_, 0, Qt::AlignTop);
}

void _Item::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Zv::border(), 1));
  p.setBrush(Qt::NoBrush);
  // A 1-pixel pen is centred on its path, so the rectangle is moved in by half a pixel to keep the
  // whole line inside the widget: a row 200 wide is outlined from 0.5 to 199.5.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// Returns the texts exactly as typed, neither trimmed nor parsed. id_ and stockWas_ have no input
// field; they come back unchanged from the form the row was made with, so they must be carried
// along here.
BusinessItemForm _Item::form() const {
  return BusinessItemForm{id_, name_->text(), price_->text(), photo_, stock_->text(), stockWas_};
}

void _Item::setPhoto(const QString& photo) {
  photo_ = photo;
  // The cast holds because the constructor is where tile_ is set, and it makes an ItemPhotoTile.
  // Both copies of the photo change together: photo_ is what form() returns, the tile's copy is
  // what is painted.
  static_cast<ItemPhotoTile*>(tile_)->setPhoto(photo_);
}

// ---- the business profile editor

BusinessScreen::BusinessScreen(std::shared_ptr<ChatCore> core, QWidget* parent) : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvBusinessScreen");
  setAutoFillBackground(true);
  // Built once before loading so the page has content while the request runs. _load builds it
  // again when the answer or the failure arrives.
  _build();
  launch(_load());
}

// The typed values must be collected first, since _build forgets the fields and rows and fills the
// new ones from held_.
void BusinessScreen::rebuild() {
  _collect();
  _build();
}

void BusinessScreen::_collect() {
  // With no first field, the page is showing the spinner or the failure message. There is nothing
  // typed to collect then, and held_ stays as it is.
  if (loading_ || !fields_[0]) return;
  held_ = form();
}

// Starts from held_ and lays the current state over it. The pin, the exact choice and the listing
// come from members that their handlers keep up to date; the texts and rows come from the widgets,
// when these exist. held_ itself is not changed, so it can be older than what this returns.
BusinessForm BusinessScreen::form() const {
  BusinessForm out = held_;
  out.pin = pin_;
  out.mapExact = mapExact_;
  out.listed = listed_;
  if (fields_[0]) {
    out.name = fields_[0]->text();
    out.category = fields_[1]->text();
    out.hours = fields_[2]->text();
    out.place = fields_[3]->text();
    out.offer = fields_[4]->text();
    out.about = about_->toPlainText();
    out.items.clear();
    for (const _Item* item : items_) out.items.push_back(item->form());
  }
  return out;
}

// Draws one of three states: a spinner while loading_, a message with a retry button when
// loadFailed_, or else the form. Set the flags before calling it.
void BusinessScreen::_build() {
  // The pointers are cleared before bizPage drops the old content, so nothing still refers to
  // widgets of the former page when the spinner or failure state creates no new ones.
  items_.clear();
  for (QLineEdit*& field : fields_) field = nullptr;
  about_ = nullptr;
  pinBox_ = nullptr;
  rows_ = nullptr;
  itemsTitle_ = nullptr;
  exact_ = area_ = nullptr;
  listedBox_ = nullptr;
  QVBoxLayout* column = bizPage(this, zv::tr("Business profile", "Profile ya biashara"), &body_);
  if (loading_) {
    column->addWidget(shopSpinner(body_));
    column->addStretch();
    // Without a form there is no error label or Save button to point to. _redraw also relies on
    // this: a null button tells it that the form is not there.
    send_.setEnd(nullptr, nullptr);
    return;
  }
  if (loadFailed_) {
    send_.setEnd(nullptr, nullptr);
    column->addStretch();
    QLabel* failed = zvNamedLabel(send_.error(), zvFont(13.5), Zv::bad(), body_, "zvPageError");
    failed->setAlignment(Qt::AlignCenter);
    column->addWidget(failed);
    QPointer<BusinessScreen> self(this);
    auto* again = new ZvWindowButton(zv::tr("Try again", "Jaribu tena"), [self] {
      if (self) self->_retry();
    }, ZvWindowButton::Kind::Primary, ZvIcon{0xf2f1}, body_);
    again->setObjectName("zvBusinessRetry");
    column->addWidget(again, 0, Qt::AlignHCenter);
    column->addStretch();
    return;
  }
  _buildForm(column);
  // The pin box and the items title are created empty, and this fills them.
  _redraw();
}

// Builds the form from held_, mapExact_ and listed_. The shop link and the remove button appear
// only with a record_, that is, for a profile that the server already has.
void BusinessScreen::_buildForm(QVBoxLayout* column) {
  QWidget* form = body_;
  QPointer<BusinessScreen> self(this);
  column->addWidget(zvNamedLabel(zv::tr("For a shop or service. People who chat with you see it, and can order your items and "
                                    "pay from their Zelvoran wallet or on delivery.",
                                    "Kwa duka au huduma. Watu wanaochati na wewe wanaiona, na wanaweza kuagiza bidhaa "
                                    "zako na kulipa kutoka wallet yao ya Zelvoran au wakati wa kupokea."),
                             zvFont(13), Zv::muted(), form));
  struct FieldSpec {
    const char* name;
    QString label, hint;
    int limit;
  };
  const FieldSpec specs[] = {
      {"zvBusinessName", zv::tr("Business name", "Jina la biashara"),
       zv::tr("e.g. Mama Tulizi Fresh Juice", "mfano: Mama Tulizi Fresh Juice"), 80},
      {"zvBusinessCategory", zv::tr("What you do", "Unachofanya"), zv::tr("e.g. Juice and snacks", "mfano: Juisi na vitafunio"), 40},
      {"zvBusinessHours", zv::tr("Opening hours", "Saa za kufungua"),
       zv::tr("e.g. Mon to Sat, 08:00 to 20:00", "mfano: Jumatatu hadi Jumamosi, 08:00 hadi 20:00"), 120},
      {"zvBusinessPlace", zv::tr("Where", "Wapi"),
       zv::tr("e.g. Sinza Mori, near the bus stop", "mfano: Sinza Mori, karibu na kituo cha basi"), 160},
  };
  // The order must match specs and the indexes read in form(): 0 name, 1 category, 2 hours, 3
  // place. Index 4, the offer, is made separately because it sits below the About box.
  const QString values[] = {held_.name, held_.category, held_.hours, held_.place};
  for (int i = 0; i < 4; ++i) {
    column->addSpacing(6);
    column->addWidget(zvNamedLabel(specs[i].label, zvFont(13, QFont::DemiBold), Zv::text(), form));
    fields_[i] = bizField(specs[i].name, specs[i].hint, specs[i].limit, form);
    fields_[i]->setText(values[i]);
    column->addWidget(fields_[i]);
  }
  column->addSpacing(6);
  column->addWidget(zvNamedLabel(zv::tr("About (optional)", "Kuhusu (si lazima)"), zvFont(13, QFont::DemiBold), Zv::text(), form));
  about_ = new QPlainTextEdit(form);
  about_->setObjectName("zvBusinessAbout");
  about_->setPlainText(held_.about);
  about_->setFixedHeight(64);
  // Input beyond 300 characters is refused.
  limitField(about_, 300);
  column->addWidget(about_);
  if (record_ && isTrue(*record_, "verified"))
    column->addWidget(_hint(zv::tr("Your shop is verified. If you change its name, the badge goes until the team checks it again.",
                                   "Duka lako limethibitishwa. Ukibadili jina lake, alama inaondoka hadi timu ikague tena."),
                            form));
  column->addSpacing(6);
  column->addWidget(zvNamedLabel(zv::tr("Today's offer (optional)", "Ofa ya leo (si lazima)"), zvFont(13, QFont::DemiBold), Zv::text(), form));
  fields_[4] = bizField("zvBusinessOffer", zv::tr("e.g. Soda 2 kwa 1,500 leo", "mfano: Soda 2 kwa 1,500 leo"), 120, form);
  fields_[4]->setText(held_.offer);
  column->addWidget(fields_[4]);
  column->addWidget(_hint(zv::tr("Stays up for 24 hours, and shows in Shops near you.",
                                 "Inakaa kwa saa 24, na inaonekana kwenye Maduka karibu nawe."),
                          form));
  if (record_) {
    auto* link = new ZvWindowButton(zv::tr("My shop link and QR code", "Link na QR code ya duka langu"), [self] {
      if (self) launch(self->openShopLink());
    }, ZvWindowButton::Kind::Plain, ZvIcon{0xf029}, form);
    link->setObjectName("zvBusinessShopLink");
    column->addWidget(link);
  }
  column->addWidget(_section(zv::tr("Where people find you", "Watu wanavyokupata"), form));
  if (record_ && isTrue(*record_, "hidden"))
    column->addWidget(_hint(zv::tr("The Zelvoran team took your shop off Shops near you. Ask them through Help and support.",
                                   "Timu ya Zelvoran imeondoa duka lako kwenye Maduka karibu nawe. Waulize kupitia Msaada."),
                            form));
  // Kept as a separate box so that _redrawPin can replace its contents alone, leaving the text
  // being typed in the other fields untouched.
  pinBox_ = new QWidget(form);
  pinBox_->setObjectName("zvBusinessPinBox");
  column->addWidget(pinBox_);
  column->addWidget(_hint(zv::tr("Do this while you are at your shop. It uses where your phone is now.",
                                 "Fanya hivi ukiwa dukani. Inatumia mahali simu yako ilipo sasa."),
                          form));
  exact_ = new QRadioButton(zv::tr("Show the exact place", "Onyesha mahali kamili"), form);
  exact_->setObjectName("zvBusinessExact");
  area_ = new QRadioButton(zv::tr("Show only the area", "Onyesha eneo tu"), form);
  area_->setObjectName("zvBusinessArea");
  // Checked before the signals are connected, so filling in the form does not run chooseExact.
  exact_->setChecked(mapExact_);
  area_->setChecked(!mapExact_);
  // Switching the choice toggles both buttons, one on and one off. Reacting only to the one that
  // goes on gives a single chooseExact call with the right value.
  connect(exact_, &QRadioButton::toggled, this, [self](bool on) {
    if (self && on) self->chooseExact(true);
  });
  connect(area_, &QRadioButton::toggled, this, [self](bool on) {
    if (self && on) self->chooseExact(false);
  });
  column->addWidget(exact_);
  column->addWidget(zvNamedLabel(zv::tr("People get directions to your door", "Watu wanapata njia hadi mlangoni kwako"),
                             zvFont(12), Zv::muted(), form));
  column->addWidget(area_);
  column->addWidget(zvNamedLabel(zv::tr("Within about 1 km, for selling from home", "Ndani ya takriban km 1, kwa anayeuza akiwa nyumbani"),
                             zvFont(12), Zv::muted(), form));
  listedBox_ = new QCheckBox(zv::tr("Show my shop in Shops near you", "Onyesha duka langu kwenye Maduka karibu nawe"), form);
  listedBox_->setObjectName("zvBusinessListed");
  listedBox_->setChecked(listed_);
  // form() reads listed_, not the check box, so the member has to follow every toggle.
  connect(listedBox_, &QCheckBox::toggled, this, [self](bool on) {
    if (self) self->listed_ = on;
  });
  column->addSpacing(6);
  column->addWidget(listedBox_);
  column->addWidget(zvNamedLabel(
      zv::tr("Anyone on Zelvoran can find it and chat with you, and sees your number when they do. Without a pin, it shows "
             "only when people search your name, an item or your area.",
             "Yeyote kwenye Zelvoran anaweza kulipata na kuchati na wewe, na anaona namba yako akifanya hivyo. Bila alama, "
             "linaonekana tu watu wakitafuta jina lako, bidhaa au eneo lako."),
      zvFont(12), Zv::muted(), form));
  // The text is empty because _redraw writes the title together with the number of rows.
  auto* itemsSection = _section(QString(), form);
  itemsTitle_ = itemsSection->findChild<QLabel*>();
  itemsTitle_->setObjectName("zvBusinessItemsTitle");
  column->addWidget(itemsSection);
  column->addWidget(_hint(zv::tr("Stock is how many are left. It goes down with each order. Leave it empty if you do not count.",
                                 "Idadi ni bidhaa zilizobaki. Inapungua kwa kila oda. Acha wazi kama huhesabu."),
                          form));
  auto* rowsBox = new QWidget(form);
  rows_ = flushColumn(rowsBox, 8);
  column->addWidget(rowsBox);
  // Rows need rows_ to exist already, as _addRow takes both their parent and their layout from it.
  for (const BusinessItemForm& row : held_.items) _addRow(row);
  auto* add = new ZvWindowButton(zv::tr("Add an item", "Ongeza bidhaa"), [self] {
    if (self) self->addItem();
  }, ZvWindowButton::Kind::Plain, icons::plus, form);
  add->setObjectName("zvBusinessAddItem");
  column->addWidget(add);
  QLabel* error = zvNamedLabel(QString(), zvFont(13), Zv::bad(), form, "zvPageError");
  column->addSpacing(8);
  column->addWidget(error);
  auto* save = new BrandButton(zv::tr("Save", "Hifadhi"), [self] {
    if (self) launch(self->_save());
  }, form);
  save->setObjectName("zvBusinessSave");
  column->addWidget(save);
  // From here on send_ has a button, which is the sign _redraw uses to tell that the form is
  // complete. It must therefore come after the title and the pin box are made.
  send_.setEnd(error, save);
  // These inputs feed the checks in _save, as do the price fields, which _addRow adds one by one.
  send_.watch({fields_[0], exact_, area_});
  if (record_) {
    auto* remove = new ZvCardButton(icons::trash, zv::tr("Remove my business profile", "Ondoa profile yangu ya biashara"),
                                    Zv::bad(), [self] {
      if (self) launch(self->_remove());
    }, form);
    remove->setObjectName("zvBusinessRemove");
    column->addWidget(remove, 0, Qt::AlignHCenter);
  }
  column->addStretch();
}

// Appends to the layout and to items_ in the same step, so form() returns the items in the order
// shown. It does not refresh the count in the title; callers follow it with _redraw, as addItem
// and _build do.
_Item* BusinessScreen::_addRow(const BusinessItemForm& row) {
  auto* item = new _Item(core_, row, rows_->parentWidget());
  QPointer<BusinessScreen> self(this);
  // The row can be removed while its photo is still being chosen or encoded, so the handlers hold
  // it through a QPointer and not as a bare pointer.
  QPointer<_Item> held(item);
  connect(item, &_Item::photoWanted, this, [self, held] {
    if (self && held) launch(self->_photo(held));
  });
  connect(item, &_Item::removeWanted, this, [self, held] {
    if (self && held) self->removeItem(held);
  });
  send_.watch({item->priceField()});
  rows_->addWidget(item);
  items_.push_back(item);
  return item;
}

void BusinessScreen::addItem() {
  if (!rows_) return;
  // Blank rows count toward the limit as well. The check is made only here, so rows that come with
  // a loaded profile are all shown whatever their number.
  if (static_cast<int>(items_.size()) >= kBusinessItemsMax) {
    _say(this, zv::tr("A price list can have at most 30 items.", "Orodha ya bei inaweza kuwa na bidhaa 30 zaidi."));
    return;
  }
  _addRow(BusinessItemForm{});
  _redraw();
}

void BusinessScreen::removeItem(_Item* item) {
  // A row that is no longer in the list is ignored, so a repeated remove signal does nothing.
  const auto at = std::find(items_.begin(), items_.end(), item);
  if (at == items_.end()) return;
  items_.erase(at);
  // Hidden and taken out of its parent at once, which also frees its place in the layout, but
  // deleted later: the call comes from the row's own Remove button, whose handler is still
  // running.
  item->hide();
  item->setParent(nullptr);
  item->deleteLater();
  _redraw();
}

void BusinessScreen::removePin() {
  pin_.reset();
  // The flag describes the pin that was just dropped. Left set, it would make _save refuse the
  // exact choice for a pin that came from elsewhere.
  areaOnly_ = false;
  _redraw();
}

// Keeps mapExact_ and the two radio buttons in step, whether a click or other code makes the
// choice. Buttons are changed only when they differ, so the nested call that a toggle causes finds
// everything in place and ends.
void BusinessScreen::chooseExact(bool exact) {
  mapExact_ = exact;
  if (exact_ && exact_->isChecked() != exact) exact_->setChecked(exact);
  // The two buttons must be opposites, so being equal to exact means this one is wrong. For
  // chooseExact(false) this line does the work: Qt does not let the checked radio button of a
  // group be unchecked directly, so the line above changes nothing, and checking area_ here
  // unchecks exact_.
  if (area_ && area_->isChecked() == exact) area_->setChecked(!exact);
}

void BusinessScreen::openMap() {
  if (!pin_) return;
  const std::optional<QUrl> url = mapLink(pin_->first, pin_->second);
  const auto opener = hostPlugin<UrlOpenerPlugin>();
  // No link for these coordinates, no opener plugin and a failed open all end in the same message.
  if (!url || !opener || !opener->open(*url))
    _say(this, zv::tr("The map could not be opened.", "Ramani haikuweza kufunguliwa."));
}

QCoro::Task<> BusinessScreen::openShopLink() {
  Navigator* navigator = Navigator::of(this);
  // Tested before the new page is created, so no ShopLinkScreen is made that nobody would own.
  if (!navigator) co_return;
  co_await navigator->push(new ShopLinkScreen(core_));
}

// Rebuilds the pin line and its buttons from pin_ and pinning_. It does nothing while the form is
// not on the page.
void BusinessScreen::_redrawPin() {
  if (!pinBox_) return;
  dropLayout(pinBox_);
  QPointer<BusinessScreen> self(this);
  auto* column = flushColumn(pinBox_, 6);
  auto* line = new QHBoxLayout;
  auto* icon = new QLabel(pinBox_);
  icon->setFixedSize(22, 22);
  // Sized in device pixels so the icon stays sharp: at a ratio of 2 it is 44 pixels wide but still
  // takes 22 in the layout.
  QPixmap glyph(22 * devicePixelRatioF(), 22 * devicePixelRatioF());
  glyph.setDevicePixelRatio(devicePixelRatioF());
  glyph.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixmap is given to the label.
    QPainter p(&glyph);
    paintIcon(p, QRectF(0, 0, 22, 22), ZvIcon{0xf3c5}, 16, pin_ ? Zv::gold() : Zv::dim());
  }
  icon->setPixmap(glyph);
  line->addWidget(icon);
  // Five decimals of a degree are about one metre of latitude. Only the shown text is rounded, so
  // 6.5 reads 6.50000 while pin_ keeps its full value.
  const QString where = pin_ ? QString::number(pin_->first, 'f', 5) + QStringLiteral(", ") + QString::number(pin_->second, 'f', 5)
                             : zv::tr("No pin yet", "Bado hakuna alama");
  line->addWidget(zvNamedLabel(where, zvFont(13, QFont::DemiBold), Zv::text(), pinBox_, "zvBusinessPinText"), 1);
  if (pin_) {
    auto* map = new ZvCardButton(ZvIcon{0xf279}, zv::tr("Map", "Ramani"), Zv::gold(), [self] {
      if (self) self->openMap();
    }, pinBox_, true);
    map->setObjectName("zvBusinessMap");
    line->addWidget(map);
  }
  column->addLayout(line);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  auto* here = new ZvCardButton(ZvIcon{0xf124}, zv::tr("Use my current location", "Tumia mahali nilipo sasa"), Zv::gold(), [self] {
    if (self) launch(self->_pinHere());
  }, pinBox_, true);
  here->setObjectName("zvBusinessPinHere");
  // The button is new after each redraw, so its busy look has to be taken from pinning_ again.
  here->setBusy(pinning_);
  buttons->addWidget(here);
  if (pin_) {
    auto* off = new ZvCardButton(icons::xmark, zv::tr("Remove the pin", "Ondoa alama"), Zv::muted(), [self] {
      if (self) self->removePin();
    }, pinBox_, true);
    off->setObjectName("zvBusinessPinRemove");
    buttons->addWidget(off);
  }
  buttons->addStretch();
  column->addLayout(buttons);
}

// Refreshes the parts that change while the form is open: the pin box, the item count and what
// send_ shows. Without a button the form is not there and itemsTitle_ is null, so it returns
// early.
void BusinessScreen::_redraw() {
  if (loading_ || !send_.button()) return;
  _redrawPin();
  itemsTitle_->setText(zv::tr("Items", "Bidhaa") + QStringLiteral("  ") + QString::number(items_.size()));
  send_.show(zv::tr("Save", "Hifadhi"));
}

QCoro::Task<> BusinessScreen::_load() {
  QPointer<BusinessScreen> self(this);
  // A local copy keeps the core alive while waiting, even if the page is deleted meanwhile.
  const std::shared_ptr<ChatCore> core = core_;
  std::optional<Json> record;
  QString failure;
  try {
    record = co_await myBusiness(core, true);
  } catch (const ApiException& error) {
    failure = error.message();
  }
  // The page may have been closed during the wait, so self is tested before any member is used.
  if (!self || self->isFinished()) co_return;
  self->send_.setError(failure);
  if (!failure.isEmpty()) {
    // Not knowing the profile is not the same as having none: an empty form saved now would write over
    // the real one. Only "no record" gives the empty form.
    self->loading_ = false;
    self->loadFailed_ = true;
    self->_build();
    co_return;
  }
  self->_take(std::move(record));
}

void BusinessScreen::_retry() {
  if (!loadFailed_ || isFinished()) return;
  // Both flags are turned over before _build, so the page goes from the failure message back to
  // the spinner while the new request runs.
  loadFailed_ = false;
  loading_ = true;
  send_.setError({});
  _build();
  launch(_load());
}

// Makes the loaded record the state of the form. With no record, the result is an empty form with
// no pin, the exact choice set and the shop unlisted. Texts that the record lacks become empty.
void BusinessScreen::_take(std::optional<Json> record) {
  BusinessForm held;
  pin_.reset();
  areaOnly_ = false;
  mapExact_ = true;
  listed_ = false;
  if (record) {
    const Json& r = *record;
    held.name = valueText(r, "name").value_or(QString());
    held.category = valueText(r, "category").value_or(QString());
    held.hours = valueText(r, "hours").value_or(QString());
    held.place = valueText(r, "place").value_or(QString());
    held.about = valueText(r, "about").value_or(QString());
    held.offer = valueText(r, "offer").value_or(QString());
    const Json* map = member(r, "map");
    if (map && map->is_object() && !map->empty()) {
      const std::optional<double> lat = number(*map, "lat"), lng = number(*map, "lng");
      // A pin needs both coordinates as finite numbers. If either is missing or not finite, the
      // shop is treated as having no pin.
      if (lat && lng && std::isfinite(*lat) && std::isfinite(*lng)) {
        pin_ = std::pair{*lat, *lng};
        const bool exact = isTrue(*map, "exact");
        // A stored pin that is not marked exact is remembered as area only, which _save checks if
        // the owner then switches to the exact place.
        areaOnly_ = !exact;
        mapExact_ = exact;
      }
    }
    listed_ = isTrue(r, "listed");
    held.items = businessItemsOf(r);
  }
  held_ = std::move(held);
  // Moved only now, because r above refers into this record.
  record_ = std::move(record);
  loading_ = false;
  _build();
}

// Checks the form in the order name, prices, pin, and stops at the first refusal with the page
// still open. Only when all pass does it send the data, and it closes the page with true after a
// successful save.
QCoro::Task<> BusinessScreen::_save() {
  if (send_.busy() || loading_ || loadFailed_ || isFinished()) co_return;
  QPointer<BusinessScreen> self(this);
  // A snapshot taken before the request. Text typed while it is under way is not part of what gets
  // saved.
  const BusinessForm now = form();
  if (now.name.trimmed().isEmpty()) {
    send_.setError(zv::tr("Give your business a name.", "Ipe biashara yako jina."), fields_[0]);
    _redraw();
    co_return;
  }
  // A price above the largest amount, or one with cents, would be saved as no price at all.
  for (const _Item* item : items_) {
    // Rows without an item name are passed over, so a blank row or a stray price does not block
    // saving.
    if (!item || item->nameField()->text().trimmed().isEmpty()) continue;
    const QString refused = amountRefusedText(item->priceField()->text());
    if (refused.isEmpty()) continue;
    send_.setError(refused, item->priceField());
    _redraw();
    co_return;
  }
  // The stored point stands only for an area, so it must not be published as the exact door.
  // Example: a profile loads with an area pin, and the owner picks the exact place; saving stops
  // here until a new position is taken, the pin is removed or the area choice is restored.
  if (pin_ && mapExact_ && areaOnly_) {
    send_.setError(zv::tr("Your pin was saved as an area only. Be at your shop and use your current location again.",
                          "Alama yako ilihifadhiwa kama eneo tu. Kuwa dukani na utumie tena mahali ulipo sasa."));
    _redraw();
    co_return;
  }
  const std::shared_ptr<ChatCore> core = core_;
  // Captures the core and the snapshot by value and nothing of the page, so the request does not
  // depend on the page staying open.
  std::function<QCoro::Task<>()> post = [core, now]() -> QCoro::Task<> {
    // Read before the request, so the reply is cached under the account that sent it even if the
    // user changes during the wait.
    const QString me = core->userId();
    const Json reply = co_await core->api().post(QStringLiteral("business_save"), businessSaveBody(now));
    const Json* stored = member(reply, "business");
    // Caches the record the server returned, not the one typed here. A reply without a business
    // object is cached as nullopt, the same value that _remove writes.
    _myShop().insert(me, stored && stored->is_object() ? std::optional<Json>(*stored) : std::nullopt);
  };
  const bool saved = co_await send_.run(std::move(post));
  if (!saved) co_return;
  _say(self, zv::tr("Business profile saved", "Profile ya biashara imehifadhiwa"));
  self->finish(true);
}

QCoro::Task<> BusinessScreen::_remove() {
  if (isFinished()) co_return;
  QPointer<BusinessScreen> self(this);
  const bool sure = co_await zvConfirm(this, icons::trash,
                                       trTitle("Remove your business profile?", "Ondoa profile yako ya biashara?"),
                                       zv::tr("People no longer see your shop details and price list.",
                                              "Watu hawataona tena maelezo ya duka lako na orodha ya bei."),
                                       zv::tr("Remove", "Ondoa"));
  // The page can close while the question is on screen, so it is tested again along with the
  // answer.
  if (!sure || !self || self->isFinished()) co_return;
  const std::shared_ptr<ChatCore> core = core_;
  const QString me = core->userId();
  QString failure;
  bool removed = false;
  LayerSend sending(this);
  try {
    co_await core->api().post(QStringLiteral("business_delete"), Json::object());
    // Done before the page is tested, so the cache is right even when the page has closed during
    // the request.
    _myShop().insert(me, std::nullopt);
    removed = true;
  } catch (const ApiException& error) {
    failure = error.message();
  }
  if (!self || self->isFinished()) co_return;
  // After a failure the page stays open with the typed text, and only the message is added.
  if (!removed) {
    self->send_.setError(failure);
    self->_redraw();
    co_return;
  }
  _say(self, zv::tr("Business profile removed", "Profile ya biashara imeondolewa"));
  self->finish(true);
}

QCoro::Task<> BusinessScreen::_pinHere() {
  // pinning_ allows one position request at a time, because a second press during the wait ends
  // here.
  if (pinning_ || loading_ || isFinished()) co_return;
  QPointer<BusinessScreen> self(this);
  pinning_ = true;
  send_.setError({});
  _redraw();
  const auto [position, message] = co_await _whereAmI(true);
  if (!self || self->isFinished()) co_return;
  // Cleared before the two outcomes part, so the button stops looking busy after a failure too. On
  // failure the earlier pin is kept.
  self->pinning_ = false;
  if (!position) {
    self->send_.setError(message);
    self->_redraw();
    co_return;
  }
  self->pin_ = std::pair{position->latitude, position->longitude};
  // A position just taken is a real point, so the exact choice can be saved again.
  self->areaOnly_ = false;
  self->_redraw();
  // Only a notice: the pin has been set already and stays, even when the position is rough.
  const QString warning = pinAccuracyWarning(position->accuracyMetres);
  if (!warning.isEmpty()) _say(self, warning);
}

// Picks a file, shrinks it on a worker and puts it in the row. Closing the file dialog without a
// choice ends quietly; other failures are shown as a message if the page is still open.
QCoro::Task<> BusinessScreen::_photo(QPointer<_Item> item) {
  QPointer<BusinessScreen> self(this);
  try {
    const auto files = hostPlugin<FileSelectionPlugin>();
    if (!files) throw ApiException(zv::tr("This picture could not be used.", "Picha hii haikuweza kutumika."), 0);
    const QStringList filters{zv::tr("Pictures", "Picha") + QLatin1String(" (*.jpg *.jpeg *.png *.webp *.bmp *.gif)")};
    const QStringList chosen = co_await files->openFiles(zv::tr("Choose a picture", "Chagua picha"), filters, false);
    if (chosen.isEmpty() || !self || self->isFinished()) co_return;
    // Decoding a large picture takes time, so it runs in the work pool and the page keeps
    // responding. Only the path is handed over, no widget.
    const QByteArray jpeg = co_await QtConcurrent::run(&workPool(), itemPhotoOrNothing, chosen.first());
    // The row is tested as well as the page, since it can be removed while the picture is being
    // prepared.
    if (!self || self->isFinished() || !item) co_return;
    if (jpeg.isEmpty()) throw ApiException(zv::tr("This picture could not be used.", "Picha hii haikuweza kutumika."), 0);
    item->setPhoto(itemPhotoUri(jpeg));
  } catch (const std::exception& error) {
    if (self && !self->isFinished()) _say(self, error);
  }
}

// ---- the shop link page

ShopLinkScreen::ShopLinkScreen(std::shared_ptr<ChatCore> core, QWidget* parent) : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvShopLinkScreen");
  setAutoFillBackground(true);
  _build();
  launch(_open());
}

// Can be called at any time to show the current state, since the page has no typed input to lose.
// The order is spinner, or else explanation, make button or link panel, and last the error.
void ShopLinkScreen::_build() {
  qr_ = nullptr;
  QWidget* form = nullptr;
  QVBoxLayout* column = bizPage(this, zv::tr("My shop link", "Link ya duka langu"), &form);
  if (loading_) {
    column->addWidget(shopSpinner(form));
    column->addStretch();
    return;
  }
  QPointer<ShopLinkScreen> self(this);
  column->addWidget(zvNamedLabel(zv::tr("A page for your shop with your items and prices. Anyone can open it, even without "
                                    "Zelvoran, and it never shows your number. To order, they join Zelvoran.",
                                    "Ukurasa wa duka lako wenye bidhaa na bei zako. Yeyote anaweza kuufungua, hata bila "
                                    "Zelvoran, na hauonyeshi namba yako. Ili kuagiza, wanajiunga na Zelvoran."),
                             zvFont(13), Zv::muted(), form));
  column->addSpacing(10);
  // The button needs a profile that is known to exist. An unknown answer counts as no, so it stays
  // hidden until the cache has been filled.
  if (!link_ && hasShopKnown(*core_).value_or(false)) {
    auto* make = new BrandButton(zv::tr("Make my link", "Tengeneza link yangu"), [self] {
      if (self) launch(self->_turn(true));
    }, form);
    make->setObjectName("zvShopLinkMake");
    make->setBusy(busy_);
    column->addWidget(make);
  }
  if (link_) {
    auto* panel = new QWidget(form);
    panel->setObjectName("zvShopLinkPanel");
    panel->setAttribute(Qt::WA_StyledBackground, true);
    // White whatever the theme, because a QR code needs dark modules on a light ground to be read.
    // The name selector keeps the style off the widgets inside the panel.
    panel->setStyleSheet(QStringLiteral("#zvShopLinkPanel { background: white; border-radius: 16px; }"));
    auto* inside = new QVBoxLayout(panel);
    inside->setContentsMargins(12, 12, 12, 12);
    qr_ = new QrCodeView(*link_, 220, 10, panel);
    inside->addWidget(qr_);
    column->addWidget(panel, 0, Qt::AlignHCenter);
    QLabel* text = zvNamedLabel(*link_, zvFont(14, QFont::DemiBold), Zv::text(), form, "zvShopLinkText");
    text->setAlignment(Qt::AlignCenter);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addSpacing(8);
    column->addWidget(text);
    auto* pair = new QHBoxLayout;
    pair->setSpacing(8);
    auto* copyButton = new ZvWindowButton(zv::tr("Copy", "Nakili"), [self] {
      if (self) self->copy();
    }, ZvWindowButton::Kind::Plain, icons::copy, form);
    copyButton->setObjectName("zvShopLinkCopy");
    auto* shareButton = new ZvWindowButton(zv::tr("Share", "Shiriki"), [self] {
      if (self) self->_share();
    }, ZvWindowButton::Kind::Plain, icons::share, form);
    shareButton->setObjectName("zvShopLinkShare");
    pair->addWidget(copyButton, 1);
    pair->addWidget(shareButton, 1);
    column->addLayout(pair);
    auto* off = new ZvCardButton(ZvIcon{0xf127}, zv::tr("Turn off the link", "Zima link"), Zv::bad(), [self] {
      if (self && !self->busy_) launch(self->_turn(false));
    }, form);
    off->setObjectName("zvShopLinkOff");
    off->setBusy(busy_);
    column->addWidget(off, 0, Qt::AlignHCenter);
    column->addWidget(_hint(zv::tr("Turning it off closes the page. Printed posters stop working, and a new link may be different.",
                                   "Ukiizima, ukurasa unafungwa. Poster zilizochapishwa zinaacha kufanya kazi, na link mpya "
                                   "inaweza kuwa tofauti."),
                            form));
  }
  if (!error_.isEmpty()) column->addWidget(zvNamedLabel(error_, zvFont(13), Zv::bad(), form, "zvPageError"));
  column->addStretch();
}

QCoro::Task<> ShopLinkScreen::_open() {
  QPointer<ShopLinkScreen> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  std::optional<Json> record;
  QString failure;
  // Tells an answer of "no profile" from a request that failed; record is empty in both cases.
  bool answered = false;
  try {
    record = co_await myBusiness(core, true);
    answered = true;
  } catch (const ApiException& error) {
    failure = error.message();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  if (!self || self->isFinished()) co_return;
  self->loading_ = false;
  if (answered) {
    self->link_ = record ? text(*record, "link") : std::nullopt;
    // An empty text means no link, so elsewhere a test of link_ alone is enough.
    if (self->link_ && self->link_->isEmpty()) self->link_.reset();
    if (!record) self->error_ = zv::tr("Make your business profile first.", "Tengeneza wasifu wa biashara yako kwanza.");
  } else {
    self->error_ = failure;
  }
  self->_build();
}

// Turns the link on or off at the server and redraws with the result. Only turning it off asks
// first, because that breaks posters already printed.
QCoro::Task<> ShopLinkScreen::_turn(bool on) {
  if (busy_ || isFinished()) co_return;
  QPointer<ShopLinkScreen> self(this);
  if (!on) {
    const bool sure = co_await zvConfirm(this, ZvIcon{0xf127}, trTitle("Turn off your shop link?", "Zima link ya duka lako?"),
                                         zv::tr("The page closes. Printed posters stop working, and a new link may be different.",
                                                "Ukurasa unafungwa. Poster zilizochapishwa zinaacha kufanya kazi, na link mpya "
                                                "inaweza kuwa tofauti."),
                                         zv::tr("Turn off", "Zima"));
    // busy_ is tested again because another change may have started while the question was open.
    if (!sure || !self || self->isFinished() || self->busy_) co_return;
  }
  self->busy_ = true;
  self->error_.clear();
  // Redrawn before the request so the buttons show as busy.
  self->_build();
  const std::shared_ptr<ChatCore> core = core_;
  std::optional<QString> link;
  bool done = false;
  QString failure;
  try {
    Json body = Json::object();
    body["on"] = on;
    const Json reply = co_await core->api().post(QStringLiteral("shop_link"), std::move(body));
    // The cached record still holds the old link state, so it is dropped and the next reader asks
    // for it anew.
    _myShop().remove(core->userId());
    link = text(reply, "link");
    if (link && link->isEmpty()) link.reset();
    done = true;
  } catch (const ApiException& error) {
    failure = error.message();
  } catch (...) {
    // An unexpected error still goes on to the caller, but first busy_ is cleared, or the buttons
    // would stay blocked on an open page.
    if (self) {
      self->busy_ = false;
      self->_build();
    }
    throw;
  }
  if (!self || self->isFinished()) co_return;
  self->busy_ = false;
  // After a failure link_ keeps its earlier value, so the page goes on showing the link it knew.
  if (done)
    self->link_ = link;
  else
    self->error_ = failure;
  self->_build();
  // Going on makes sense only after a successful change that left no link. A failed call did not
  // get as far as dropping the record, and with a link the make button is not shown.
  if (!done || self->link_) co_return;
  // Dropping the cached record leaves the shop unknown; learn it again so "Make my link" can show.
  try {
    // The result is not used here; the call is made so that hasShopKnown has an answer for the
    // next _build. Until then the page shows neither the link nor the make button.
    co_await myBusiness(core, false);
  } catch (...) {
    co_return;  // the button stays away until the page opens again
  }
  // If another change has started meanwhile, it redraws the page itself.
  if (self && !self->isFinished() && !self->busy_) self->_build();
}

void ShopLinkScreen::copy() {
  if (!link_) return;
  QGuiApplication::clipboard()->setText(*link_);
  _say(this, zv::tr("Link copied", "Link imekopiwa"));
}

void ShopLinkScreen::_share() {
  if (!link_) return;
  // The desktop has no share sheet: sharing copies the link.
  shareText(*link_);
  _say(this, zv::tr("Link copied", "Link imekopiwa"));
}

// Registers a function that makes a new BusinessScreen on each call, so the code for link screens
// can open this page without knowing its class. The caller receives the new page as a plain
// pointer.
void useBusinessScreen() {
  linkScreenPages().business = [](std::shared_ptr<ChatCore> core) -> ZvPage* { return new BusinessScreen(std::move(core)); };
}

}  // namespace zv
