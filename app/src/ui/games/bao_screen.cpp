/*
 * Draws a Bao board, lets a player choose a sowing on it and sends that sowing to the chat. The
 * board and the selection number pits by entry, side * 16 + pit, so side 0 has 0-15 and side 1 has
 * 16-31. BaoScreen::_redraw replays the game, finds the legal moves and hands the board its state
 * and tap action. A tap only changes selected_ and redraws, which brings up the sow buttons that
 * fit; pressing one starts _send. The card shows the same board without a tap action.
 */
#include "ui/games/bao_screen.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "base/async.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/bubble_cards.h"
#include "ui/kit/tokens.h"
#include "ui/kit/windows.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

constexpr ZvIcon kArrowRight{0xf061};
// BaoBoard's diameter() and heightForWidth() take 28 off the width, which is this pad twice, so
// the three have to change together.
constexpr qreal kBoardPad = 14;
constexpr qreal kBorderGap = 6;

const QColor kSelectedPit{0xC9, 0x8A, 0x3C};
const QColor kBottomPit{0x4A, 0x2A, 0x12};
const QColor kTopPit{0x5A, 0x34, 0x18};
const QColor kSelectedCount{0x1B, 0x18, 0x30};
const QColor kCount{0xFF, 0xF7, 0xE6};

// A seat line's dot.
class SeatDot : public QWidget {
 public:
  SeatDot(QColor color, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(12, 12); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
  }

 private:
  QColor color_;
};

}  // namespace

// The choice of top and bottom names in BaoScreen::_redraw makes the same test. If the two
// differed, a name would stand beside the other player's pits.
int _viewSide(const BaoState& state, const std::string& me) { return me == state.starter ? 1 : 0; }

// Pits 0-7 are a side's front row and 8-15 its back row, and the two front rows meet in the
// middle. With bottom = 1 the rows run 8 to 15, 7 to 0, 16 to 23 and 31 to 24. Each side is a
// ring: on the bottom side, +1 goes right along the front row, then left along the back row.
std::array<std::array<int, 8>, 4> _layout(int bottom) {
  const int t = 1 - bottom, b = bottom;
  std::array<std::array<int, 8>, 4> rows{};
  for (int i = 0; i < 8; ++i) {
    rows[0][i] = t * 16 + 8 + i;
    rows[1][i] = t * 16 + 7 - i;
    rows[2][i] = b * 16 + i;
    rows[3][i] = b * 16 + 15 - i;
  }
  return rows;
}

DraftiState _asDrafti(const BaoState& state) {
  DraftiState out;
  // Casting both sides to GameSeats copies just the fields the two states share.
  static_cast<GameSeats&>(out) = static_cast<const GameSeats&>(state);
  return out;
}

// ---- the board ----

BaoBoard::BaoBoard(QWidget* parent) : QWidget(parent) {
  setObjectName("zvBaoBoard");
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  state_.board = Bao::start();
}

// Four rows of pits, the pad above and below, and the gap. A width of 320 gives pits of 36.5 and a
// height of 146 + 28 + 6 = 180.
int BaoBoard::heightForWidth(int width) const {
  return static_cast<int>(std::ceil(4 * ((width - 28) / 8.0) + 2 * kBoardPad + kBorderGap));
}

void BaoBoard::setGame(const BaoState& state, const std::string& viewer, QSet<int> playable,
                       std::optional<int> selected, Tap tap) {
  state_ = state;
  bottom_ = _viewSide(state, viewer);
  playable_ = std::move(playable);
  selected_ = selected;
  tap_ = std::move(tap);
  // The 32 spots are made by the first call that brings a tap action and are then kept; a later
  // call without one hides them. A spot reads tap_ when pressed, so a new action needs no new
  // spots.
  if (tap_ && spots_.empty()) {
    for (int entry = 0; entry < 32; ++entry) {
      auto* spot = new BoardSpot(entry, [this](int index) {
        if (tap_) tap_(index);
      }, this);
      spot->setRound(true);
      spots_.push_back(spot);
    }
  }
  if (!spots_.empty()) {
    // The keyboard walks the pits row by row, as they are drawn.
    std::vector<QAbstractButton*> order;
    for (const auto& row : _layout(bottom_))
      for (int entry : row) order.push_back(spots_[static_cast<std::size_t>(entry)]);
    for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
  }
  for (QAbstractButton* spot : spots_) {
    const int entry = static_cast<BoardSpot*>(spot)->index();
    const QString name = QStringLiteral("Pit %1, %2").arg(entry).arg(state_.board[static_cast<std::size_t>(entry)]);
    spot->setText(name);
    spot->setAccessibleName(name);
    spot->setVisible(static_cast<bool>(tap_));
  }
  // A changed bottom_ moves the pits without any resize, so the spots have to be placed here too.
  placeSpots();
  update();
}

// Searches the rows for the entry, and the two lower rows are pushed down by the gap. At width 320
// with bottom_ = 1, entry 16 is row 2, column 0: x = 14, y = 14 + 73 + 6 = 93. An entry outside
// 0-31 gives an empty rectangle.
QRectF BaoBoard::pitOf(int entry) const {
  const qreal d = diameter();
  const auto rows = _layout(bottom_);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 8; ++c)
      if (rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] == entry)
        return {kBoardPad + c * d, kBoardPad + r * d + (r >= 2 ? kBorderGap : 0), d, d};
  return {};
}

void BaoBoard::placeSpots() {
  for (QAbstractButton* spot : spots_) spot->setGeometry(pitOf(static_cast<BoardSpot*>(spot)->index()).toAlignedRect());
}

void BaoBoard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeSpots();
}

void BaoBoard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Uses the height that fits the pits, not height(), so a taller widget stays bare below the
  // wood.
  const QRectF panel(0, 0, width(), heightForWidth(width()));
  QLinearGradient wood(panel.topLeft(), panel.bottomRight());
  wood.setColorAt(0, QColor(0x9A, 0x62, 0x30));
  wood.setColorAt(1, QColor(0x6E, 0x40, 0x1C));
  QPainterPath shape;
  shape.addRoundedRect(panel, 14, 14);
  p.fillPath(shape, wood);
  const qreal d = diameter();
  // The border between the two sides, between rows 2 and 3.
  p.fillRect(QRectF(kBoardPad, kBoardPad + 2 * d + kBorderGap / 2 - 1, width() - 2 * kBoardPad, 2), QColor(0, 0, 0, 64));
  const int lastPit = state_.last ? state_.last->side * 16 + state_.last->pit : -1;  // -1: no move yet
  QFont count = font();
  count.setBold(true);
  // A pit of 36.5 gives 13 pixels. The floor of 6 matters on a tiny board, as QFont refuses a
  // pixel size of zero.
  count.setPixelSize(std::max(6, static_cast<int>(d * 0.36)));
  p.setFont(count);
  const QFontMetricsF metrics(count);
  for (int entry = 0; entry < 32; ++entry) {
    const QRectF box = pitOf(entry).adjusted(2, 2, -2, -2);
    const bool selected = selected_ && *selected_ == entry;
    const bool bottomSide = entry / 16 == bottom_;
    p.setPen(Qt::NoPen);
    p.setBrush(selected ? kSelectedPit : bottomSide ? kBottomPit : kTopPit);
    p.drawEllipse(box);
    // The last pit sown from keeps its full gold ring even when it is playable as well; other
    // playable pits get the fainter one.
    if (entry == lastPit) {
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(game_colors::kGold, 2));
      p.drawEllipse(box.adjusted(1, 1, -1, -1));
    } else if (playable_.contains(entry)) {
      QColor ring = game_colors::kGold;
      ring.setAlphaF(0.6);
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(ring, 2));
      p.drawEllipse(box.adjusted(1, 1, -1, -1));
    }
    const int seeds = state_.board[static_cast<std::size_t>(entry)];
    if (seeds > 0) {
      const QString number = QString::number(seeds);
      p.setPen(selected ? kSelectedCount : kCount);
      // Drawing at a point sets the baseline, not the top. With an ascent of 12 and a descent of 4
      // the baseline lies 4 below the centre, so the text reaches 8 to either side of it.
      p.drawText(QPointF(box.center().x() - metrics.horizontalAdvance(number) / 2,
                         box.center().y() + (metrics.ascent() - metrics.descent()) / 2),
                 number);
    }
  }
}

// ---- the card ----

BaoCard::BaoCard(const CardArgs& args, QWidget* parent) : GameCard(args, QStringLiteral("Bao"), 280, parent) {
  board_ = new BaoBoard(this);
  setBoard(board_);
}

// With no playable pits, selection or tap action the card's board only shows the game. The return
// cuts the state down to its GameSeats part.
GameSeats BaoCard::replay() {
  const BaoState state = thread_->baoState(message_);
  board_->setGame(state, core_->userId().toStdString(), {}, std::nullopt);
  return state;
}

bool BaoCard::opens(const QString& id) const { return !id.startsWith(QLatin1String("app")); }

ZvPage* BaoCard::makeScreen() { return new BaoScreen(core_, thread_, message_, changes_); }

// ---- the screen ----

BaoScreen::BaoScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMessage game, QObject* changes,
                     QWidget* parent)
    : GameScreen(std::move(core), std::move(thread), std::move(game), changes, 560, parent) {
  // Adds a line to the column at once, so the calls before and after the board's put one name
  // above it and one below.
  auto seatLine = [this](QColor color) {
    auto* line = new QWidget(this);
    auto* row = flushRow(line, 8);
    row->addWidget(new SeatDot(color, line));
    auto* name = new QLabel(line);
    name->setTextFormat(Qt::PlainText);
    name->setFont(zvFont(14, QFont::DemiBold));
    row->addWidget(name, 1);
    column()->addWidget(line);
    return name;
  };
  topName_ = seatLine(game_colors::kBrown);
  board_ = new BaoBoard(this);
  column()->addWidget(board_);
  bottomName_ = seatLine(game_colors::kOrange);
  auto* sow = new QHBoxLayout;
  sow->setSpacing(10);
  // Both sow buttons read the fields as the last _redraw left them. The remainder turns an entry
  // into a pit of the mover's side: 21 becomes 5.
  left_ = new ZvWindowButton(QString(), [this] {
    if (selected_) launch(_send(shown_, *selected_ % 16, leftDirection_, false));
  },
                             ZvWindowButton::Kind::Plain, icons::arrowLeft, this);
  right_ = new ZvWindowButton(QString(), [this] {
    if (selected_) launch(_send(shown_, *selected_ % 16, -leftDirection_, false));
  },
                              ZvWindowButton::Kind::Plain, kArrowRight, this);
  sow->addWidget(left_, 1);
  sow->addWidget(right_, 1);
  column()->addLayout(sow);
  status_ = addLabel(15, QFont::Bold);
  status_->setObjectName("zvGameStatus");
  hint_ = addLabel(13);
  spinner_ = new GameSpinner(this);
  column()->addWidget(spinner_, 0, Qt::AlignHCenter);
  howTo_ = gameTextButton(this, [this] {
    rulesOpen_ = !rulesOpen_;
    _redraw();
  });
  column()->addWidget(howTo_, 0, Qt::AlignLeft);
  rules_ = addLabel(13);
  giveUp_ = gameTextButton(this, [this] { launch(_giveUp(shown_)); });
  column()->addWidget(giveUp_, 0, Qt::AlignLeft);
  column()->addStretch(1);
  _redraw();
}

QString BaoScreen::_name(const std::optional<std::string>& userId, const std::string& colour) const {
  // An empty seat is shown as the viewer's own when they could take it, which is what the colour
  // "join" stands for here.
  if (!userId) return colour == "join" ? zv::tr("You", "Wewe") : zv::tr("Waiting...", "Inasubiri...");
  return _person(*core_, *thread_, userId);
}

void BaoScreen::_redraw() {
  const BaoState state = thread_->baoState(game_);
  const std::string me = core_->userId().toStdString();
  const std::string colour = state.colourOf(me);
  const bool canMove = gameCanMove(state, me, sending_);
  const std::vector<BaoMove> legal = canMove ? Bao::moves(state.board, state.turn) : std::vector<BaoMove>{};
  const int side = Bao::sideOf(state.turn);
  QSet<int> playable;
  for (const BaoMove& move : legal) playable.insert(side * 16 + move.pit);
  // A selection lasts only while its pit has a legal move, so it also goes when the turn passes,
  // because playable is then empty.
  if (selected_ && !playable.contains(*selected_)) selected_.reset();
  bool leftLegal = false, rightLegal = false;
  if (selected_) {
    const int pit = *selected_ % 16;
    // The rows of a side run opposite ways on screen. Left of pit 3 is pit 2, so left means -1;
    // left of pit 12 in the back row is pit 13, so left means +1.
    leftDirection_ = pit < 8 ? -1 : +1;
    for (const BaoMove& move : legal) {
      if (move.pit != pit) continue;
      leftLegal = leftLegal || move.direction == leftDirection_;
      rightLegal = rightLegal || move.direction == -leftDirection_;
    }
  }
  shown_ = state;
  playable_ = playable;

  setTitle(QStringLiteral("Bao la kujifunza"));
  const bool starter = me == state.starter;
  const std::optional<std::string> top = starter ? state.opponent : std::optional<std::string>(state.starter);
  const std::optional<std::string> bottom = starter ? std::optional<std::string>(state.starter) : state.opponent;
  topName_->setText(_name(top, colour));
  bottomName_->setText(_name(bottom, colour));
  BaoBoard::Tap tap;
  // Without a tap action setGame hides the spots, which is how the board is locked while the
  // viewer can't move.
  if (canMove) tap = [this](int entry) { _tapPit(entry); };
  board_->setGame(state, me, playable, selected_, tap);
  left_->setText(zv::tr("Sow to the left", "Panda kushoto"));
  right_->setText(zv::tr("Sow to the right", "Panda kulia"));
  left_->setAccessibleName(left_->text());
  right_->setAccessibleName(right_->text());
  left_->setVisible(leftLegal);
  right_->setVisible(rightLegal);

  status_->setText(draftiLine(*core_, *thread_, _asDrafti(state)));
  QPalette palette = status_->palette();
  palette.setColor(QPalette::WindowText, canMove ? game_colors::kOrange : Zv::text());
  status_->setPalette(palette);
  hint_->setText(zv::tr("Tap one of your pits with 2 or more seeds.", "Bonyeza shimo lako lenye kete 2 au zaidi."));
  hint_->setVisible(canMove && !selected_);
  spinner_->setVisible(sending_);
  howTo_->setText((rulesOpen_ ? QStringLiteral("\u25BE ") : QStringLiteral("\u25B8 ")) +
                  zv::tr("How to play", "Jinsi ya kucheza"));
  rules_->setText(zv::tr(
      "Your pits are the two rows nearest you. Take all the seeds of a pit with 2 or more and sow them one by one "
      "round your pits. If the last seed lands in a pit that had seeds, take them and keep sowing. If it lands in "
      "your front row and the other player's pit opposite has seeds, you capture them and sow them from an end of "
      "your front row. If it lands in an empty pit, your turn ends. Capturing is a must. You lose when your front "
      "row is empty or no pit has 2 seeds.",
      "Mashimo yako ni safu mbili zilizo karibu nawe. Chukua kete zote za shimo lenye 2 au zaidi na uzipande moja "
      "moja kuzunguka mashimo yako. Kete ya mwisho ikiangukia shimo lenye kete, zichukue na uendelee kupanda. "
      "Ikiangukia safu yako ya mbele na shimo la mwenzako lililo mkabala lina kete, unazila na kuzipanda kuanzia "
      "kichwa cha safu yako ya mbele. Ikiangukia shimo tupu, zamu yako inaisha. Kula ni lazima. Unashindwa safu "
      "yako ya mbele ikiwa tupu au hakuna shimo lenye kete 2."));
  rules_->setVisible(rulesOpen_);
  giveUp_->setText(state.opponent ? zv::tr("Give up", "Kubali kushindwa") : zv::tr("Stop this game", "Simamisha mchezo huu"));
  giveUp_->setVisible(!state.end && (colour == "l" || colour == "d"));
  giveUp_->setStyleSheet(QStringLiteral("color: %1").arg(Zv::bad().name()));
}

void BaoScreen::_tapPit(int entry) {
  if (sending_) return;
  // A second tap on the selected pit clears it. With nothing selected the comparison with any
  // entry is true, so a first tap selects.
  if (playable_.contains(entry) && selected_ != entry)
    selected_ = entry;
  else
    selected_.reset();
  _redraw();
}

QCoro::Task<> BaoScreen::_send(BaoState state, int pit, int direction, bool resign) {
  if (sending_) co_return;
  // Cleared before the wait, so that redraws during the sending show no selection or sow buttons.
  selected_.reset();
  std::vector<int> path;
  // The direction travels as 1 for +1 and 0 for -1: pit 5 towards -1 becomes {5, 0}. A resignation
  // has an empty path.
  if (!resign) path = {pit, direction == 1 ? 1 : 0};
  co_await postMove(_asDrafti(state), std::move(path), resign,
                    zv::tr("Your move was not sent. Try again.", "Hatua yako haikutumwa. Jaribu tena."));
}

QCoro::Task<> BaoScreen::_giveUp(BaoState state) {
  // The screen can be closed while the question is open, so after the wait it is reached only
  // through self.
  QPointer<BaoScreen> self(this);
  const bool sure = co_await sureToGiveUp(state.opponent.has_value());
  if (!self || !sure) co_return;
  // Sends the game as it is shown now, since it may have been redrawn during the question. The pit
  // and direction are ignored when resigning.
  co_await self->_send(self->shown_, 0, 1, true);
}

}  // namespace zv
