/*
 * Starts a game from a chooser and lets two people play draughts on a board in the chat. Squares
 * are numbered 0-63 row by row, and a move is a path of them. DraftiScreen::_redraw replays the
 * game, lists the legal moves, drops picks that no longer begin one and marks the squares that can
 * be tapped next. A tap goes from the board to _tap, which lengthens picked_ along the legal
 * moves; it redraws while more squares are needed and calls _send once the path is complete. The
 * card draws the same board without taps.
 */
#include "ui/games/drafti_screen.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "base/async.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/bubble_cards.h"
#include "ui/kit/tokens.h"
#include "ui/kit/windows.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

constexpr ZvIcon kChessBoard{0xf43c};
constexpr ZvIcon kCrown{0xf521};
constexpr ZvIcon kSeedling{0xf4d8};

const QColor kLightSquare{0xF3, 0xE3, 0xC3};
const QColor kPickedSquare{0xE0, 0xA4, 0x3A};
const QColor kLastSquare{0xC9, 0x8A, 0x3C};
const QColor kDarkSquare{0xA8, 0x6A, 0x3D};
const QColor kDarkPiece{0x1B, 0x18, 0x30};
const QColor kLightPiece{0xFF, 0xF7, 0xE6};
const QColor kAmber{0xB4, 0x53, 0x09};

// One game of the chooser: its name and line; a tap closes the chooser with the game.
class GameChoice : public ZvPressable {
 public:
  GameChoice(QString game, QString title, QString line, ZvIcon icon, QWidget* parent)
      : ZvPressable(nullptr, parent), title_(std::move(title)), line_(std::move(line)), icon_(icon) {
    setObjectName("zvGameChoice");
    setProperty("game", game);
    setText(title_);
    setAccessibleName(title_);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The game's name becomes the result the chooser closes with. startGame reads it back and
    // passes it to sendGame unchanged, so it must be a name that sendGame takes.
    setAction([this, game] { closeZvWindow(this, game); });
  }
  QSize sizeHint() const override { return {320, 64}; }
  const QString& line() const { return line_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath wash;
    wash.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    p.fillPath(wash, isDown() ? Zv::active() : (underMouse() || keyFocus()) ? Zv::hover() : Zv::surface2());
    paintIcon(p, QRectF(12, 0, 32, height()), icon_, 18, Zv::gold());
    p.setPen(Zv::text());
    p.setFont(zvFont(15, QFont::DemiBold));
    p.drawText(QRectF(54, 10, width() - 64, 22), Qt::AlignLeft | Qt::AlignVCenter, title_);
    p.setPen(Zv::muted());
    p.setFont(zvFont(12.5));
    // Measured with the font it is drawn in and cut to the width of its box. Other metrics would
    // shorten it too early or too late.
    p.drawText(QRectF(54, 32, width() - 64, 22), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(zvFont(12.5)).elidedText(line_, Qt::ElideRight, width() - 64));
  }

 private:
  QString title_, line_;
  ZvIcon icon_;
};

// The chooser as a sheet from the bottom, for narrow windows.
class GameSheet : public QWidget {
 public:
  GameSheet(const QString& title, QWidget* body) {
    setObjectName("zvGameSheet");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 26, 18, 18);
    column->setSpacing(10);
    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(Zv::titleFont(18));
    column->addWidget(heading);
    body->setParent(this);
    column->addWidget(body);
  }
  QSize sizeHint() const override {
    const QWidget* room = parentWidget();
    const int width = room ? room->width() : 480;
    // The line of text wraps, so the height depends on the width and has to be asked for at
    // exactly this one.
    return {width, layout()->totalHeightForWidth(width)};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    paintSheet(this, Zv::menu(), Zv::border());
  }
};

// The body is made without a parent; startGame gives it to the sheet or the window that shows it.
QWidget* chooserBody(const ChatThread& thread) {
  auto* body = new QWidget;
  auto* column = flushColumn(body, 10);
  auto* line = new QLabel(body);
  line->setObjectName("zvGameChooserLine");
  line->setTextFormat(Qt::PlainText);
  line->setWordWrap(true);
  line->setFont(zvFont(13.5));
  if (thread.type() == QLatin1String("group"))
    line->setText(zv::tr("A board goes into the group. The first person to tap Play plays you.",
                         "Ubao unaingia kwenye group. Mtu wa kwanza kubonyeza Cheza atacheza nawe."));
  else
    line->setText(zv::tr("A board goes into the chat. ", "Ubao unaingia kwenye chat. ") + thread.name() +
                  zv::tr(" moves first.", " ataanza."));
  column->addWidget(line);
  column->addWidget(new GameChoice(QStringLiteral("drafti"), QStringLiteral("Drafti"),
                                   zv::tr("Draughts: capture all the other player's pieces",
                                          "Kula kete zote za mwenzako"),
                                   kChessBoard, body));
  column->addWidget(new GameChoice(QStringLiteral("bao"), QStringLiteral("Bao la kujifunza"),
                                   zv::tr("The beginner's Bao: sow the seeds and capture",
                                          "Bao la wanaoanza: panda kete na ule"),
                                   kSeedling, body));
  return body;
}

// A seat's disc: dark or light, with a gold ring when its colour is to move.
class SeatDisc : public QWidget {
 public:
  SeatDisc(QColor fill, QWidget* parent) : QWidget(parent), fill_(fill) { setFixedSize(22, 22); }
  void setMarked(bool marked) {
    marked_ = marked;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(fill_);
    // The pen is centred on the circle's edge, so half of the 3 pixel ring lies outside it. The
    // inset of 2 keeps that 1.5 within the widget.
    p.setPen(marked_ ? QPen(game_colors::kGold, 3) : QPen(Zv::border(), 1));
    p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
  }

 private:
  QColor fill_;
  bool marked_ = false;
};

}  // namespace

// ---- starting a game ----

QCoro::Task<> startGame(QWidget* context, std::shared_ptr<ChatCore> core, ThreadPtr thread) {
  // The chat view can be closed during either wait. Once the chooser returns only this pointer is
  // used, as it turns null when the widget is deleted, while the core and thread are kept alive by
  // the coroutine's own shared pointers.
  QPointer<QWidget> view(context);
  const ZvWindowTitle title = trTitle(QStringLiteral("Play a game"), QStringLiteral("Cheza mchezo"));
  QWidget* body = chooserBody(*thread);
  QVariant chosen;
  if (context->window()->width() <= kNarrowMax)
    chosen = co_await ZvLayer::show(context, new GameSheet(title.text(), body), ZvLayer::Place::Bottom);
  else
    chosen = co_await showZvWindow(context, title, kChessBoard, Zv::avatar(4), body);
  // An unset result reads as an empty string, so leaving the chooser without a choice sends
  // nothing.
  const QString game = chosen.toString();
  if (game.isEmpty() || !view) co_return;
  std::exception_ptr failure;
  try {
    co_await core->sendGame(thread, game);
  } catch (...) {
    failure = std::current_exception();
  }
  // The view is tested again because the sending was a second wait. If it has gone, the failure
  // has nowhere to be shown and is dropped.
  if (failure && view) _say(view, _errorText(failure, zv::tr("The game was not sent.", "Mchezo haukutumwa.")));
}

// ---- names and the status line ----

// ---- the board ----

DraftiBoard::DraftiBoard(QWidget* parent) : QWidget(parent) {
  setObjectName("zvDraftiBoard");
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  state_.board = Drafti::start();
}

void DraftiBoard::setGame(const DraftiState& state, bool rotated, QSet<int> targets, std::vector<int> picked, Tap tap) {
  state_ = state;
  rotated_ = rotated;
  targets_ = std::move(targets);
  picked_ = std::move(picked);
  // Read before tap_ is replaced, as the tab order below depends on whether taps were on until
  // now.
  const bool hadTap = static_cast<bool>(tap_);
  tap_ = std::move(tap);
  if (tap_ && spots_.empty()) {
    for (int square = 0; square < 64; ++square) {
      // Play is on dark squares only, where row and column add up to an odd number: square 12 is
      // row 1, column 4, sum 5. That leaves 32 spots.
      if ((square / 8 + square % 8) % 2 == 0) continue;
      auto* spot = new BoardSpot(square, [this](int index) {
        if (tap_) tap_(index);
      }, this);
      const QString name = QStringLiteral("Square %1").arg(square);
      spot->setText(name);
      spot->setAccessibleName(name);
      spots_.push_back(spot);
    }
  }
  // Spots go in the order they are drawn, so the keyboard walks the board as the eye does.
  if (!spots_.empty() && (hadTap != static_cast<bool>(tap_) || rotated_ != property("spotsRotated").toBool())) {
    // Remembers which way round the tab order was last built. Before the first time the property
    // is unset and reads as false, the same as a board that is not turned.
    setProperty("spotsRotated", rotated_);
    std::vector<QAbstractButton*> order = spots_;
    // Spots are kept by rising square number. A turned board draws square 63 first, so its reading
    // order is the same list backwards.
    if (rotated_) std::reverse(order.begin(), order.end());
    for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
  }
  for (QAbstractButton* spot : spots_) spot->setVisible(static_cast<bool>(tap_));
  placeSpots();
  update();
}

// The board is the largest square that fits, but at least 8 pixels, so a cell is never narrower
// than 1.
qreal DraftiBoard::side() const { return std::max(8, std::min(width(), height())); }

// Turns a row and column as drawn into a square. Turning by 63 - square undoes itself, so cellOf
// uses the same sum the other way: on a turned board row 7, column 0 is square 7, and square 7 is
// drawn at position 56.
int DraftiBoard::squareAt(int row, int column) const {
  const int square = row * 8 + column;
  return rotated_ ? 63 - square : square;
}

// The board is centred across the widget and starts at its top edge. In 400 by 320 a cell is 40
// and the left margin 40, so square 12 on an unturned board is at x = 200, y = 40.
QRectF DraftiBoard::cellOf(int square) const {
  const int shown = rotated_ ? 63 - square : square;
  const qreal cell = side() / 8.0;
  const qreal left = (width() - side()) / 2.0;
  return {left + (shown % 8) * cell, (shown / 8) * cell, cell, cell};
}

// The order decides when a square fits several cases: a picked square stays in the picked colour
// even if the last move passed over it.
QColor DraftiBoard::squareColor(int square) const {
  if ((square / 8 + square % 8) % 2 == 0) return kLightSquare;
  if (std::find(picked_.begin(), picked_.end(), square) != picked_.end()) return kPickedSquare;
  if (state_.last && std::find(state_.last->path.begin(), state_.last->path.end(), square) != state_.last->path.end())
    return kLastSquare;
  return kDarkSquare;
}

void DraftiBoard::placeSpots() {
  for (QAbstractButton* spot : spots_) spot->setGeometry(cellOf(static_cast<BoardSpot*>(spot)->index()).toAlignedRect());
}

void DraftiBoard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeSpots();
}

void DraftiBoard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = side();
  const QRectF frame((width() - s) / 2.0, 0, s, s);
  QPainterPath clip;
  clip.addRoundedRect(frame, 8, 8);
  // The clip rounds the corners of the squares only. It is taken off before the pieces are drawn.
  p.setClipPath(clip);
  const qreal cell = s / 8.0;
  for (int square = 0; square < 64; ++square) p.fillRect(cellOf(square), squareColor(square));
  p.setClipping(false);
  for (int square = 0; square < 64; ++square) {
    const QRectF box = cellOf(square);
    const char piece = state_.board[static_cast<std::size_t>(square)];
    const QPointF centre = box.center();
    if (piece == '.') {
      // An empty square that can be tapped gets a dot; one with a piece gets a ring further down,
      // once the disc is drawn, or the disc would cover it.
      if (targets_.contains(square)) {
        const qreal dot = cell * 0.32;
        QColor gold(0xFF, 0xD2, 0x4F);
        gold.setAlphaF(0.9);
        p.setPen(Qt::NoPen);
        p.setBrush(gold);
        p.drawEllipse(centre, dot / 2, dot / 2);
      }
      continue;
    }
    const bool dark = Drafti::sideOf(piece) == "d";
    const qreal radius = cell * 0.76 / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawEllipse(centre + QPointF(0, cell * 0.04), radius, radius);
    p.setBrush(dark ? kDarkPiece : kLightPiece);
    p.setPen(dark ? Qt::NoPen : QPen(QColor(0, 0, 0, 40), 1));
    p.drawEllipse(centre, radius, radius);
    if (targets_.contains(square)) {
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(game_colors::kGold, 3));
      // Half the pen's 3 pixels lie on each side of the line, so drawing 1.5 further in makes the
      // ring end at the disc's edge.
      p.drawEllipse(centre, radius - 1.5, radius - 1.5);
    }
    if (Drafti::isKing(piece)) {
      const qreal crown = cell * 0.32;
      paintIcon(p, QRectF(centre.x() - crown / 2, centre.y() - crown / 2, crown, crown), kCrown, crown * 0.8,
                dark ? game_colors::kGold : kAmber);
    }
  }
}

// ---- the card ----

DraftiCard::DraftiCard(const CardArgs& args, QWidget* parent) : GameCard(args, QStringLiteral("Drafti"), 260, parent) {
  board_ = new DraftiBoard(this);
  setBoard(board_);
}

// A light player sees the board turned round, and others, watchers included, see it unturned. With
// no targets, picks or tap action the card's board can't be played on.
GameSeats DraftiCard::replay() {
  const DraftiState state = thread_->gameState(message_);
  board_->setGame(state, state.colourOf(core_->userId().toStdString()) == "l", {}, {});
  return state;
}

// The empty id needs its own test, as it doesn't start with "app" and would pass the second one.
bool DraftiCard::opens(const QString& id) const { return !id.isEmpty() && !id.startsWith(QLatin1String("app")); }

ZvPage* DraftiCard::makeScreen() { return new DraftiScreen(core_, thread_, message_, changes_); }

// ---- the screen ----

DraftiScreen::DraftiScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMessage game, QObject* changes,
                           QWidget* parent)
    : GameScreen(std::move(core), std::move(thread), std::move(game), changes, 520, parent) {
  seats_ = new QWidget(this);
  auto* row = flushRow(seats_, 8);
  darkDisc_ = new SeatDisc(kDarkPiece, seats_);
  darkName_ = new QLabel(seats_);
  lightName_ = new QLabel(seats_);
  lightDisc_ = new SeatDisc(kLightPiece, seats_);
  // Without this QLabel guesses the format, and a name that looks like markup would not be shown
  // as typed.
  for (QLabel* name : {darkName_, lightName_}) name->setTextFormat(Qt::PlainText);
  row->addWidget(darkDisc_);
  row->addWidget(darkName_, 1);
  row->addWidget(lightName_, 1, Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(lightDisc_);
  column()->addWidget(seats_);
  board_ = new DraftiBoard(this);
  column()->addWidget(board_);
  status_ = addLabel(15, QFont::Bold);
  status_->setObjectName("zvGameStatus");
  mustCapture_ = addLabel(13.5, QFont::DemiBold);
  spinner_ = new GameSpinner(this);
  column()->addWidget(spinner_, 0, Qt::AlignHCenter);
  rules_ = addLabel(13);
  giveUp_ = gameTextButton(this, [this] { launch(_giveUp(shown_)); });
  column()->addWidget(giveUp_, 0, Qt::AlignLeft);
  column()->addStretch(1);
  // Comes last because _redraw fills in the widgets made above.
  _redraw();
}

// True when the move begins with the picked squares, and so for any move when nothing is picked.
// The length is tested first because std::equal would otherwise read past the end of a shorter
// path.
bool DraftiScreen::_starts(const DraftiMove& move, const std::vector<int>& picked) {
  return move.path.size() >= picked.size() && std::equal(picked.begin(), picked.end(), move.path.begin());
}

void DraftiScreen::_redraw() {
  const DraftiState state = thread_->gameState(game_);
  const std::string me = core_->userId().toStdString();
  const std::string colour = state.colourOf(me);
  const bool canMove = gameCanMove(state, me, sending_);
  std::vector<DraftiMove> legal = canMove ? Drafti::moves(state.board, state.turn) : std::vector<DraftiMove>{};
  bool continues = false;
  // Picks survive a redraw only while some legal move still begins with them. When the viewer
  // can't move, legal is empty and they are dropped.
  for (const DraftiMove& move : legal) continues = continues || _starts(move, picked_);
  if (!picked_.empty() && !continues) picked_.clear();
  QSet<int> targets;
  for (const DraftiMove& move : legal) {
    // With nothing picked the targets are the squares where moves begin, after that the next
    // square of each move that fits. For a path of 12, 26, 44 the target is 12, then 26 once 12 is
    // picked, then 44. Each legal path must hold at least one square for front() to work.
    if (picked_.empty())
      targets.insert(move.path.front());
    else if (_starts(move, picked_) && move.path.size() > picked_.size())
      targets.insert(move.path[picked_.size()]);
  }
  shown_ = state;
  legal_ = legal;

  setTitle(QStringLiteral("Drafti"));
  darkName_->setText(!state.opponent && colour == "join" ? zv::tr("You", "Wewe") : _person(*core_, *thread_, state.opponent));
  lightName_->setText(_person(*core_, *thread_, state.starter));
  // Empty once the game has ended, so that neither seat is ringed or bold.
  marked_ = state.end ? QString() : QString::fromStdString(state.turn);
  // The casts hold because the constructor makes both discs as SeatDisc.
  static_cast<SeatDisc*>(darkDisc_)->setMarked(marked_ == QLatin1String("d"));
  static_cast<SeatDisc*>(lightDisc_)->setMarked(marked_ == QLatin1String("l"));
  darkName_->setFont(zvFont(14, marked_ == QLatin1String("d") ? QFont::Bold : QFont::Normal));
  lightName_->setFont(zvFont(14, marked_ == QLatin1String("l") ? QFont::Bold : QFont::Normal));

  DraftiBoard::Tap tap;
  // The state and moves are read at the tap, so a tap is judged by what the last redraw showed.
  if (canMove) tap = [this](int square) { _tap(square, shown_, legal_); };
  board_->setGame(state, colour == "l", targets, picked_, tap);

  status_->setText(draftiLine(*core_, *thread_, state));
  QPalette palette = status_->palette();
  palette.setColor(QPalette::WindowText, canMove ? game_colors::kOrange : Zv::text());
  status_->setPalette(palette);
  mustCapture_->setText(zv::tr("You must capture.", "Lazima ule."));
  // Looking at the first move alone relies on Drafti::moves never mixing captures with plain steps
  // in one list.
  mustCapture_->setVisible(canMove && !legal.empty() && !legal.front().captured.empty());
  spinner_->setVisible(sending_);
  rules_->setText(zv::tr("Dark moves first. Men step forward and capture forward and back. Kings move any distance. "
                         "Capturing is a must. No moves left loses.",
                         "Weusi wanaanza. Kete zinasonga mbele na kula mbele na nyuma. Mfalme anasonga umbali "
                         "wowote. Kula ni lazima. Asiye na hatua ameshindwa."));
  QPalette muted = rules_->palette();
  muted.setColor(QPalette::WindowText, Zv::muted());
  rules_->setPalette(muted);
  giveUp_->setText(state.opponent ? zv::tr("Give up", "Kubali kushindwa") : zv::tr("Stop this game", "Simamisha mchezo huu"));
  // Only the two seated players get this button; someone who could still join, or who just
  // watches, does not.
  giveUp_->setVisible(!state.end && (colour == "l" || colour == "d"));
  giveUp_->setStyleSheet(QStringLiteral("color: %1").arg(Zv::bad().name()));
}

// Treats a tap first as the next square of the picked path and otherwise as a fresh start. With
// only 12, 26, 44 legal, tapping 12 and then 26 redraws each time, and 44 sends the move.
void DraftiScreen::_tap(int square, const DraftiState& state, const std::vector<DraftiMove>& legal) {
  if (sending_) return;
  bool extended = false;
  if (!picked_.empty()) {
    for (const DraftiMove& move : legal) {
      if (_starts(move, picked_) && move.path.size() > picked_.size() && move.path[picked_.size()] == square) {
        picked_.push_back(square);
        extended = true;
        break;
      }
    }
  }
  if (!extended) {
    // A tap off the path starts again from that square if a move begins there, and clears the
    // picks if not. Tapping a lone picked piece again therefore leaves it picked.
    const bool movable = std::any_of(legal.begin(), legal.end(), [square](const DraftiMove& m) { return m.path.front() == square; });
    picked_ = movable ? std::vector<int>{square} : std::vector<int>{};
  }
  // The path is sent only if it is itself a legal move and no longer legal move begins with it.
  const DraftiMove* equal = nullptr;
  bool longer = false;
  for (const DraftiMove& move : legal) {
    if (move.path == picked_) equal = &move;
    if (_starts(move, picked_) && move.path.size() > picked_.size()) longer = true;
  }
  // From the board, legal refers to legal_, which _redraw replaces. Nothing may read legal or
  // equal after that call, hence the return.
  if (!equal || longer || picked_.empty()) {
    _redraw();
    return;
  }
  launch(_send(state, equal->path));
}

// Takes copies of the state and path, because redraws during the wait replace the fields they came
// from.
QCoro::Task<> DraftiScreen::_send(DraftiState state, std::vector<int> path) {
  picked_.clear();
  co_await postMove(std::move(state), std::move(path), false,
                    zv::tr("Your move was not sent. Try again.", "Hatua yako haikutumwa. Jaribu tena."));
}

QCoro::Task<> DraftiScreen::_giveUp(DraftiState state) {
  // The screen may be gone when the question is answered; self is then null and nothing is sent.
  QPointer<DraftiScreen> self(this);
  const bool sure = co_await sureToGiveUp(state.opponent.has_value());
  if (!self || !sure) co_return;
  // Resigns with an empty path from the game as it is shown now, not as it was when the question
  // opened.
  co_await self->postMove(self->shown_, {}, true, zv::tr("Not sent. Try again.", "Haikutumwa. Jaribu tena."));
}

}  // namespace zv
