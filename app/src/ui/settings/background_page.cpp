/*
 * Lets the user try chat backgrounds on pick_ and writes it out on save. Tiles, swatches, the
 * slider and the photo task each change pick_ and hand the whole look to the preview again.
 * refresh() also brings the selection marks, the darken row and the slider in line with it, while
 * build() makes the widgets afresh from it. The photo and save tasks can outlive the page, so they
 * test a QPointer before touching it after a wait.
 */
#include "ui/settings/background_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

#include "base/async.h"
#include "chat/chat_look.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/form_column.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/round_box.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/wallpaper.h"
#include "ui/kit/layouts.h"
#include "ui/settings/settings_parts.h"

namespace zv {
namespace {

constexpr int kColumnWidth = 640;

// Both languages sit in the table and the choice between them is made at each call, so a rebuild
// after a language change gets the other text. A kind that is not in the table comes back
// unchanged as its own label.
QString patternLabel(const QString& kind) {
  static const struct {
    const char* kind;
    const char* english;
    const char* swahili;
  } kLabels[] = {{"dots", "Dots", "Vitone"},     {"plain", "Plain", "Bila kitu"}, {"glow", "Glow", "Mwanga"},
                 {"sunset", "Sunset", "Machweo"}, {"ocean", "Ocean", "Bahari"},    {"forest", "Forest", "Msitu"},
                 {"kanga", "Kanga", "Kanga"},     {"night", "Night", "Usiku"}};
  for (const auto& label : kLabels)
    if (kind == QLatin1String(label.kind)) return zv::tr(QString::fromUtf8(label.english), QString::fromUtf8(label.swahili));
  return kind;
}

// A heading over its content.
QWidget* section(const QString& heading, QWidget* content) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 18, 0, 0);
  column->setSpacing(10);
  column->addWidget(settingsLabel(heading, zvFont(15, QFont::Bold), Zv::text(), box));
  // The box takes ownership here, which is why callers may pass content made without a parent.
  content->setParent(box);
  column->addWidget(content);
  return box;
}

// A sample message of the preview, corners 14.
class Bubble : public QWidget {
 public:
  Bubble(QString text, bool outgoing, QWidget* parent) : QWidget(parent), text_(std::move(text)), out_(outgoing) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    // Measured with the widget's current font, which sampleMessages() sets after construction. A
    // text 150 by 16 gives a bubble of 174 by 32, and the fixed size policy holds it to that.
    return QFontMetrics(font()).size(0, text_) + QSize(2 * kPadX, 2 * kPadY);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundBox(p, QRectF(rect()), 14, out_ ? QBrush(Zv::brand().over(rect())) : QBrush(Zv::surface()));
    p.setPen(out_ ? QColor(Qt::white) : Zv::screenText());
    p.drawText(rect(), Qt::AlignCenter, text_);
  }

 private:
  static constexpr int kPadX = 12;
  static constexpr int kPadY = 8;
  QString text_;
  bool out_;
};

QWidget* sampleMessages() {
  auto* holder = new QWidget;
  holder->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(14, 0, 14, 0);
  column->setSpacing(8);
  column->addStretch();
  auto* in = new Bubble(QStringLiteral("Habari, umefika salama?"), false, holder);
  auto* out = new Bubble(QStringLiteral("Ndiyo, asante sana."), true, holder);
  in->setFont(zvFont(13.5));
  out->setFont(zvFont(13.5));
  column->addWidget(in, 0, Qt::AlignLeft);
  column->addWidget(out, 0, Qt::AlignRight);
  column->addStretch();
  return holder;
}

// One pattern: its background alone in a rounded box, the label under it.
class PatternTile : public ZvPressable {
 public:
  PatternTile(const QString& kind, Action action, QWidget* parent)
      : ZvPressable(std::move(action), parent), kind_(kind) {
    setObjectName("zvPatternTile");
    setProperty("kind", kind);
    setText(patternLabel(kind));
    setAccessibleName(text());
    // This look has the wallpaper key alone, so the colour, photo and darkening in the page's
    // pick_ do not reach the tile.
    box_ = new ChatWallpaper(nullptr, Json{{"wallpaper", kind.toStdString()}}, this);
    // The box covers most of the tile, so mouse input has to go past it to the button underneath.
    box_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setSelected(bool selected) {
    setProperty("selected", selected);
    box_->setFrame(12, selected ? Zv::gold() : Zv::border(), selected ? 2.5 : 1);
  }
  // The box is 0.8 as wide as it is high; the label sits 6 under it.
  static int heightFor(int width) { return qRound(width / 0.8) + 6 + 16; }

 protected:
  // Uses the same 0.8 ratio as heightFor(), and the two must change together. A tile 80 wide has a
  // box 100 high and 22 left for the gap and the label, 122 in all.
  void resizeEvent(QResizeEvent*) override { box_->setGeometry(0, 0, width(), qRound(width() / 0.8)); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(zvFont(12));
    p.setPen(Zv::muted());
    p.drawText(QRect(0, height() - 16, width(), 16), Qt::AlignCenter, text());
    if (keyFocus()) {
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(Zv::gold(), 2));
      p.drawRoundedRect(QRectF(box_->geometry()).adjusted(1, 1, -1, -1), 11, 11);
    }
  }

 private:
  QString kind_;
  ChatWallpaper* box_;
};

// Children laid in rows: fixed columns (cell width follows the width) or fixed cells that wrap.
class TileGrid : public QWidget {
 public:
  // A positive column count fixes the columns and leaves the width of `cell` unused; 0 selects
  // wrapping cells of that width. Without a heightFor function the height of `cell` is used.
  TileGrid(int columns, QSize cell, int spacing, std::function<int(int)> heightFor, QWidget* parent)
      : QWidget(parent), columns_(columns), cell_(cell), spacing_(spacing), heightFor_(std::move(heightFor)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  void add(QWidget* tile) {
    tile->setParent(this);
    tiles_.append(tile);
  }
  bool hasHeightForWidth() const override { return true; }
  // The number of rows can depend on the width, so the layout has to ask with the real one;
  // sizeHint() answers for a width of 360 only.
  int heightForWidth(int width) const override {
    const int perRow = columnsFor(width);
    // Rounds up: 8 tiles at 4 a row give (8 + 3) / 4 = 2 rows, and 5 tiles give 2 as well. With no
    // tiles there are 0 rows, and the qMax below keeps the height at 0 instead of going negative.
    const int rows = (int(tiles_.size()) + perRow - 1) / perRow;
    return rows * cellHeight(width) + qMax(0, rows - 1) * spacing_;
  }
  QSize sizeHint() const override { return {360, heightForWidth(360)}; }

 protected:
  // Tiles are placed here and nowhere else, so one added after the grid has its size waits for the
  // next resize. At 4 a row, index 5 lands in column 1 of row 1, both counted from 0.
  void resizeEvent(QResizeEvent*) override {
    const int perRow = columnsFor(width());
    const int w = cellWidth(width());
    const int h = cellHeight(width());
    for (int i = 0; i < tiles_.size(); ++i)
      tiles_[i]->setGeometry((i % perRow) * (w + spacing_), (i / perRow) * (h + spacing_), w, h);
  }

 private:
  int columnsFor(int width) const {
    // The last cell of a row needs no gap after it, hence the spacing added to the width. At 390
    // wide, cells of 40 with gaps of 10 give 400 / 50 = 8 a row. The floor of 1 keeps the
    // divisions by this count valid on a very narrow grid.
    return columns_ > 0 ? columns_ : qMax(1, (width + spacing_) / (cell_.width() + spacing_));
  }
  int cellWidth(int width) const {
    // Takes the gaps off before dividing: 4 columns with gaps of 8 in a width of 360 give 336 / 4
    // = 84 a cell. The division drops any remainder, which stays empty at the right edge.
    return columns_ > 0 ? qMax(1, (width - (columns_ - 1) * spacing_) / columns_) : cell_.width();
  }
  int cellHeight(int width) const { return heightFor_ ? heightFor_(cellWidth(width)) : cell_.height(); }

  int columns_;
  QSize cell_;
  int spacing_;
  std::function<int(int)> heightFor_;
  QList<QWidget*> tiles_;
};

// A colour swatch: a 40 circle with a 2.5 border, gold when chosen.
class Swatch : public ZvPressable {
 public:
  Swatch(const QString& hex, Action action, QWidget* parent) : ZvPressable(std::move(action), parent), hex_(hex) {
    // refresh() finds the swatches by this object name and compares the `color` property with the
    // colour in pick_.
    setObjectName("zvSwatch");
    setProperty("color", hex);
    setAccessibleName(hex);
    setFixedSize(40, 40);
  }
  void setSelected(bool selected) {
    setProperty("selected", selected);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool chosen = property("selected").toBool();
    p.setBrush(colorFromHex(hex_));
    // Chosen wins over key focus: a chosen swatch stays gold, and the muted focus colour shows on
    // the others.
    p.setPen(QPen(chosen ? Zv::gold() : (keyFocus() ? Zv::muted() : Zv::border()), 2.5));
    // Half of the 2.5 pen falls outside the path, so an inset of 1.25 keeps the whole border
    // within the widget.
    p.drawEllipse(QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25));
  }

 private:
  QString hex_;
};

// The "choose a photo" row: an icon tile, the title and the note (which wraps).
class PhotoRow : public ZvPressable {
 public:
  PhotoRow(Action action, QWidget* parent) : ZvPressable(std::move(action), parent) {
    setObjectName("zvPhotoRow");
    setText(zv::tr("Choose a photo", "Chagua picha"));
    setAccessibleName(text());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 14, 12);
    row->setSpacing(12);
    row->addSpacing(40 + 12);  // the icon tile; box layouts add no spacing next to a spacer
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(settingsLabel(text(), zvFont(14.5, QFont::DemiBold), Zv::text(), this));
    words->addWidget(settingsLabel(zv::tr("From this phone. It stays on this phone only.",
                                      "Kutoka simu hii. Inabaki kwenye simu hii tu."),
                               zvFont(12.5), Zv::muted(), this));
    row->addLayout(words, 1);
    // Has to run after both labels are made, since it reaches only children that already exist. It
    // lets a press on the words count as a press on the row.
    for (auto* label : findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumHeight(64);
  }
  QSize sizeHint() const override { return layout()->sizeHint().expandedTo({0, 64}); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintCard(p, Zv::surface());
    // Fills the space the constructor left free: it starts at the left margin of 12 and is 40
    // wide, and the words begin at 64.
    const QRectF tile(12, (height() - 40) / 2.0, 40, 40);
    QPainterPath tileShape;
    tileShape.addRoundedRect(tile, 12, 12);
    p.fillPath(tileShape, Zv::surface2());
    paintIcon(p, tile, icons::image, 17, Zv::gold());
  }
};

// A text button in the accent colour, for the top bar.
class TextAction : public ZvPressable {
 public:
  TextAction(const QString& label, Action action, QWidget* parent) : ZvPressable(std::move(action), parent) {
    setText(label);
    setFixedHeight(38);
  }
  QSize sizeHint() const override {
    // Measured with the same font that paintEvent() draws with, plus 14 on either side. Changing
    // one font without the other would clip or loosen the label.
    return {QFontMetrics(zvFont(15, QFont::Bold)).horizontalAdvance(text()) + 28, 38};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundBox(p, QRectF(rect()), 12, stateWash(!isLight()));
    p.setFont(zvFont(15, QFont::Bold));
    p.setPen(Zv::gold());
    p.drawText(rect(), Qt::AlignCenter, text());
  }
};

// The colours are written into the string, so a style sheet already set does not follow a theme
// change; the slider gets new ones when the page is rebuilt. The handle is taller than the groove,
// and the margins of -7 make up the difference: 4 + 14 = 18.
QString sliderStyle() {
  return QStringLiteral(
             "QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }"
             "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }"
             "QSlider::handle:horizontal { background: %2; width: 18px; height: 18px; margin: -7px 0; "
             "border-radius: 9px; }")
      .arg(Zv::borderStrong().name(QColor::HexArgb), Zv::gold().name(QColor::HexArgb));
}

}  // namespace

// The order here is the order of the tiles. A kind added to this list also needs a row in
// patternLabel(), or its bare name is shown.
const QStringList& ChatBackgroundScreen::patterns() {
  static const QStringList kinds = {"dots", "plain", "glow", "sunset", "ocean", "forest", "kanga", "night"};
  return kinds;
}

// A saved colour is matched against these as text, so the spelling matters: "#1E3A5F" in a look
// would leave the first swatch unmarked.
const QStringList& ChatBackgroundScreen::swatches() {
  static const QStringList colors = {"#1e3a5f", "#3b1f4a", "#123b2c", "#4a2a12",
                                     "#26262b", "#f5e6c8", "#dbeafe", "#fce7f3"};
  return colors;
}

ChatBackgroundScreen::ChatBackgroundScreen(PhotoPicker picker, QWidget* parent)
    : ZvPage(parent), picker_(picker ? std::move(picker) : PhotoPicker(pickPhotoFile)), pick_(chatLook().value()) {
  setObjectName("zvChatBackgroundScreen");
  flushColumn(this);
  // Needs pick_ already filled, since the preview and the marks are drawn from it.
  build();
}

// The old widgets go with content_, and build() points preview_, dimRow_ and dimSlider_ at new
// ones. pick_ is left alone, so a choice not yet saved survives a change of language or theme.
void ChatBackgroundScreen::rebuild() {
  delete content_;
  build();
}

QWidget* ChatBackgroundScreen::topBar() {
  auto* bar = new PageBar(zv::tr("Chat background", "Background ya chat"), [this] { finish(); }, content_,
                          PageBarLook::tool().withBack(Zv::text()));
  auto* save = new TextAction(zv::tr("Save", "Hifadhi"), [this] { launch(_save()); }, bar);
  save->setObjectName("zvSaveTop");
  bar->addAction(save);
  return bar;
}

QWidget* ChatBackgroundScreen::darkenRow() {
  dimRow_ = new QWidget;
  auto* column = new QVBoxLayout(dimRow_);
  column->setContentsMargins(0, 14, 0, 0);
  column->setSpacing(6);
  column->addWidget(settingsLabel(zv::tr("Darken it", "Ifanye iwe giza zaidi"), zvFont(14, QFont::DemiBold), Zv::text(), dimRow_));
  dimSlider_ = new QSlider(Qt::Horizontal, dimRow_);
  dimSlider_->setObjectName("zvDimSlider");
  dimSlider_->setRange(0, 14);  // steps of 0.05 up to 0.7
  dimSlider_->setPageStep(1);
  dimSlider_->setStyleSheet(sliderStyle());
  // The slider counts whole steps, so step 6 becomes 30 / 100.0 = 0.3 and the last step, 14,
  // becomes 0.7, the same ceiling that setDim() enforces.
  connect(dimSlider_, &QSlider::valueChanged, this, [this](int step) { setDim(step * 5 / 100.0); });
  column->addWidget(dimSlider_);
  return dimRow_;
}

void ChatBackgroundScreen::build() {
  QVBoxLayout* page;
  content_ = newPageContent(this, page);
  page->addWidget(topBar());

  // On a wide window the column keeps a readable width, centred.
  QVBoxLayout* column;
  QWidget* body = makeForm(column, kColumnWidth, {16, 16, 16, 16}, 0);

  preview_ = new ChatWallpaper(sampleMessages(), pick_, body);
  preview_->setObjectName("zvBackgroundPreview");
  preview_->setFixedHeight(150);
  preview_->setFrame(16);
  column->addWidget(preview_);

  // The empty cell size is never read here: four fixed columns settle the width and
  // PatternTile::heightFor the height.
  auto* grid = new TileGrid(4, {}, 8, &PatternTile::heightFor, nullptr);
  for (const QString& kind : patterns()) grid->add(new PatternTile(kind, [this, kind] { choosePattern(kind); }, grid));
  column->addWidget(section(zv::tr("Patterns", "Michoro"), grid));

  // Zero columns means as many 40-wide circles as fit, wrapping on a narrow page.
  auto* colors = new TileGrid(0, {40, 40}, 10, {}, nullptr);
  for (const QString& hex : swatches()) colors->add(new Swatch(hex, [this, hex] { chooseColor(hex); }, colors));
  column->addWidget(section(zv::tr("Colour", "Rangi"), colors));

  column->addWidget(section(zv::tr("My own picture", "Picha yangu mwenyewe"),
                            new PhotoRow([this] { launch(_photo()); }, nullptr)));

  column->addWidget(darkenRow());

  column->addSpacing(22);
  auto* save = new BrandButton(zv::tr("Save", "Hifadhi"), [this] { launch(_save()); }, body);
  save->setObjectName("zvSaveButton");
  column->addWidget(save);
  column->addStretch();
  page->addWidget(centredScroll(body, content_), 1);
  // The cast is unchecked, so the page's own layout must be a QVBoxLayout before build() runs.
  static_cast<QVBoxLayout*>(layout())->addWidget(content_);
  // Comes last because refresh() uses the preview, the darken row and the slider without testing
  // them for null.
  refresh();
}

void ChatBackgroundScreen::refresh() {
  const QString kind = lookKind(pick_);
  // The cast rests on the object name: nothing but a PatternTile under content_ may be called
  // zvPatternTile. The same holds for zvSwatch below.
  for (auto* tile : content_->findChildren<QAbstractButton*>("zvPatternTile"))
    static_cast<PatternTile*>(tile)->setSelected(tile->property("kind").toString() == kind);
  const std::optional<QString> color = text(pick_, "color");
  // The kind is tested as well as the colour, because pick_ keeps its last colour after a pattern
  // or photo is chosen, and that swatch would otherwise stay marked.
  for (auto* swatch : content_->findChildren<QAbstractButton*>("zvSwatch"))
    static_cast<Swatch*>(swatch)->setSelected(kind == QLatin1String("color") && color == swatch->property("color").toString());
  preview_->setLook(pick_);
  const bool photo = kind == QLatin1String("photo");
  dimRow_->setVisible(photo);
  // Without the blocker, setValue() would call setDim() and write the rounded step back into
  // pick_. A stored 0.33 shows as step 7, which would turn it into 0.35 with no touch from the
  // user.
  const QSignalBlocker quiet(dimSlider_);
  dimSlider_->setValue(qRound(number(pick_, "dim").value_or(0.3) / 0.05));
}

// Replaces the wallpaper key alone. The colour, photo and darkening stay in pick_, so a darkening
// set earlier still applies when a photo is picked again.
void ChatBackgroundScreen::choosePattern(const QString& kind) {
  pick_["wallpaper"] = kind;
  refresh();
}

void ChatBackgroundScreen::chooseColor(const QString& hex) {
  pick_["wallpaper"] = "color";
  pick_["color"] = hex;
  refresh();
}

// Updates the preview directly and skips refresh(), since no tile or swatch depends on the
// darkening and this runs for every slider step. Input outside the range is clamped, so 0.9 is
// stored as 0.7.
void ChatBackgroundScreen::setDim(double dim) {
  pick_["dim"] = std::clamp(dim, 0.0, 0.7);
  preview_->setLook(pick_);
}

QCoro::Task<> ChatBackgroundScreen::_photo() {
  QPointer<ChatBackgroundScreen> self(this);
  // A copy, so that the callable lasts through the wait even if the page and its picker_ are
  // destroyed meanwhile.
  const PhotoPicker picker = picker_;
  std::optional<QString> kept;
  try {
    const std::optional<QString> source = co_await picker();
    // Cancelling ends here with pick_ unchanged.
    if (!source) co_return;
    kept = co_await keepWallpaperPhoto(*source);
  } catch (...) {
    if (self) _say(self, zv::tr("This picture could not be used.", "Picha hii haikuweza kutumika."));
    co_return;
  }
  if (!self) co_return;
  // Written back even when the look had no value, so a photo's look carries the same 0.3 that the
  // slider shows by default.
  const double dim = number(self->pick_, "dim").value_or(0.3);
  self->pick_["wallpaper"] = "photo";
  self->pick_["photo"] = *kept;
  self->pick_["dim"] = dim;
  self->refresh();
}

QCoro::Task<> ChatBackgroundScreen::_save() {
  QPointer<ChatBackgroundScreen> self(this);
  co_await saveChatLook(pick_);
  // The user may have left during the wait. The look has been handed to saveChatLook() by then,
  // but a page that is gone or already finished must not be finished again.
  if (!self || self->isFinished()) co_return;
  _say(self, zv::tr("Chat background saved", "Background ya chat imehifadhiwa"));
  self->finish();
}

}  // namespace zv
