/*
 * Shows the football matches as cards in one tab and the friends table in another, and sends score
 * predictions. _load fetches one reply, take keeps it, and _redraw builds both tabs from it
 * through _matches and _tableRows, so a change in the data reaches the user by way of a fresh
 * page. The score fields and the scroll places are carried over from one page to the next.
 * busyMatch_ is shared by _predict and _room and lets one of their requests run at a time. The
 * coroutines hold the screen through a QPointer and check it after waiting, because the screen may
 * be gone by then.
 */
#include "ui/games/football_screen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextLayout>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>

#include "net/api.h"
#include "base/app_time.h"
#include "base/async.h"
#include "games/football.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/form_column.h"
#include "ui/kit/layouts.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/picture_fetch.h"
#include "ui/kit/picture_decode.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/tokens.h"

namespace zv {

namespace {

constexpr int kFootballLogoSide = 28;
// Heights of the rows of a card's painted top: the league, the teams and the status.
constexpr int kFootballHeadLeague = 16;
constexpr int kFootballHeadTeams = 40;
constexpr int kFootballHeadStatus = 18;
constexpr int kFootballHeadGap = 8;
constexpr int kFootballFieldWidth = 54;
constexpr qint64 kFootballLogoLargest = 1024 * 1024;
constexpr std::chrono::milliseconds kFootballLogoWait{10000};
constexpr ZvIcon kFootballRotate{0xf2f1};
constexpr ZvIcon kFootballShield{0xf3ed};
constexpr ZvIcon kFootballComment{0xf075, true};

// A plain-text label coloured through its palette: a style sheet on each of the many labels of a long
// match list would cost more than drawing the list itself.
QLabel* fbText(const QString& text, const QFont& font, const QColor& colour, QWidget* parent, const char* name = nullptr,
               bool wrap = true) {
  QLabel* label = formText(font, colour, parent, name ? QString::fromLatin1(name) : QString());
  label->setWordWrap(wrap);
  label->setText(text);
  return label;
}

// A rounded box painted behind a card or a table row: a fill and, when given, a one-pixel edge.
class FootballBox : public QFrame {
 public:
  // An edge colour with alpha 0 means no edge at all; paintEvent then drops the pen.
  FootballBox(QColor fill, QColor edge, qreal radius, QWidget* parent)
      : QFrame(parent), fill_(fill), edge_(edge), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(fill_);
    if (edge_.alpha() > 0)
      p.setPen(QPen(edge_, 1));
    else
      p.setPen(Qt::NoPen);
    // The half-pixel inset keeps the one-pixel pen, which is centred on its path, inside the
    // widget: for a width of 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
  }

 private:
  QColor fill_, edge_;
  qreal radius_;
};

// The prefix keeps logos apart from any picture kept under the bare address. _wantLogo reads and
// _fetchLogo writes with this same key, so both must go through here.
QString fbLogoKey(const QString& address) { return QStringLiteral("football-logo:") + address; }

// A team name cut to at most two lines of `width`, the second ending with an ellipsis when longer.
QStringList fbTwoLines(const QString& name, const QFont& font, int width) {
  const QFontMetrics metrics(font);
  QTextLayout layout(name, font);
  QTextOption option;
  // Breaks between words where it can and inside a word where it must, so a single long word still
  // fits the width.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList lines;
  for (int count = 0; count < 2; ++count) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // The whole rest of the name goes to elidedText, not just this line's part: that part already
    // fits the width and would come back without an ellipsis. A line that ends the name is trimmed
    // instead, as the space left at a break would shift right-aligned text.
    if (count == 1 && line.textStart() + line.textLength() < name.size())
      lines << metrics.elidedText(name.mid(line.textStart()), Qt::ElideRight, width);
    else
      lines << name.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

// One line of text, painted and cut with an ellipsis when too long. Unlike a label it measures
// nothing while the list is laid out: its height comes from the font alone.
class FootballLine : public QWidget {
 public:
  FootballLine(QString text, QFont font, QColor colour, Qt::Alignment align, QWidget* parent)
      : QWidget(parent), text_(std::move(text)), font_(std::move(font)), colour_(std::move(colour)), align_(align) {
    // The words are only painted, so this property is the way to read them from outside.
    setProperty("text", text_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(QFontMetrics(font_).lineSpacing());
  }
  QSize sizeHint() const override { return {40, height()}; }
  // The small minimum lets a layout squeeze the line far below its text; paintEvent cuts the text
  // to whatever width is left.
  QSize minimumSizeHint() const override { return {8, height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font_);
    p.setPen(colour_);
    p.drawText(rect(), align_ | Qt::AlignVCenter, QFontMetrics(font_).elidedText(text_, Qt::ElideRight, width()));
  }

 private:
  QString text_;
  QFont font_;
  QColor colour_;
  Qt::Alignment align_;
};

}  // namespace

// The top of a match card, painted in one go: the league, the two teams with their logos (a shield
// while a logo is missing, loading or failed) and the score between them, and the status row with the
// pick counts. A long list stays quick to lay out: nothing here is shaped before it is painted.
class FootballHead : public QWidget {
 public:
  // Reads all it needs from the match at once and keeps no link to it. The status is worked out
  // for `now` and stays as it is until a redraw makes a new head.
  FootballHead(const Json& match, const QDateTime& now, QWidget* parent) : QWidget(parent) {
    setObjectName("zvFootballHead");
    live_ = isTrue(match, "live");
    league_ = text(match, "league").value_or(QString());
    home_ = text(match, "home").value_or(QString());
    away_ = text(match, "away").value_or(QString());
    score_ = footballScoreText(match);
    status_ = footballStatusText(match, now);
    picks_ = footballPicksText(match);
    // Runs after the six strings are filled, since each property takes a copy of the value at this
    // moment.
    for (const auto& [key, name] : {std::pair{"league", &league_}, {"home", &home_}, {"away", &away_}, {"score", &score_},
                                    {"status", &status_}, {"picks", &picks_}})
      setProperty(key, *name);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // 16 + 8 + 40 + 8 + 18 = 90 pixels, the same sum that paintEvent walks down. A new row or gap
    // must be added in both places.
    setFixedHeight(kFootballHeadLeague + kFootballHeadGap + kFootballHeadTeams + kFootballHeadGap + kFootballHeadStatus);
  }
  QSize sizeHint() const override { return {280, height()}; }
  QSize minimumSizeHint() const override { return {160, height()}; }

  // Side 0 is home, 1 away.
  void setLogoAddress(int side, const QString& address) {
    // Only records the address on the widget; the picture itself comes later through setLogo.
    setProperty(side ? "awayLogo" : "homeLogo", address);
  }
  // A null image brings the shield back. The height is fixed, so a repaint is enough and the list
  // needs no new layout.
  void setLogo(int side, const QImage& image) {
    logos_[side] = image;
    setProperty(side ? "awayLoaded" : "homeLoaded", !image.isNull());
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int width = this->width();
    // The league.
    const QFont leagueFont = zvFont(12);
    p.setFont(leagueFont);
    p.setPen(Zv::muted());
    p.drawText(QRect(0, 0, width, kFootballHeadLeague), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(leagueFont).elidedText(league_, Qt::ElideRight, width));
    // The teams and the score.
    const int top = kFootballHeadLeague + kFootballHeadGap;
    const QFont scoreFont = zvFont(20, QFont::Bold);
    const int scoreWidth = QFontMetrics(scoreFont).horizontalAdvance(score_) + 20;
    // With a width of 300 and a score 40 wide, scoreWidth is 60 and each side gets 120. The name
    // keeps 120 - 28 - 8 = 84: home from 36 to 120, away from 180 to 264, with the away logo at
    // 272. An odd pixel left by the halving goes to the score's box.
    const int sideWidth = qMax(0, (width - scoreWidth) / 2);
    p.setFont(scoreFont);
    p.setPen(Zv::text());
    p.drawText(QRect(sideWidth, top, width - 2 * sideWidth, kFootballHeadTeams), Qt::AlignCenter, score_);
    const QFont nameFont = zvFont(13, QFont::DemiBold);
    const QFontMetrics nameMetrics(nameFont);
    const int logoTop = top + (kFootballHeadTeams - kFootballLogoSide) / 2;
    // At least 1, so that a very narrow card still gives the text layout a positive width.
    const int nameWidth = qMax(1, sideWidth - kFootballLogoSide - 8);
    for (int side = 0; side < 2; ++side) {
      const QRect logo(side ? width - kFootballLogoSide : 0, logoTop, kFootballLogoSide, kFootballLogoSide);
      if (logos_[side].isNull())
        paintIcon(p, QRectF(logo), kFootballShield, 22, Zv::dim());
      else
        p.drawImage(QRectF(logo), logos_[side]);
      const QStringList lines = fbTwoLines(side ? away_ : home_, nameFont, nameWidth);
      const int nameLeft = side ? width - kFootballLogoSide - 8 - nameWidth : kFootballLogoSide + 8;
      // Centres the block of names in the team row, whether it came out as one line or two.
      const int nameTop = top + (kFootballHeadTeams - nameMetrics.lineSpacing() * static_cast<int>(lines.size())) / 2;
      p.setFont(nameFont);
      p.setPen(Zv::text());
      for (int at = 0; at < lines.size(); ++at)
        p.drawText(QRect(nameLeft, nameTop + at * nameMetrics.lineSpacing(), nameWidth, nameMetrics.lineSpacing()),
                   (side ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, lines[at]);
    }
    // The status row: a live dot and the minute, or the kick-off; the picks at its end.
    const QRect row(0, top + kFootballHeadTeams + kFootballHeadGap, width, kFootballHeadStatus);
    int left = 0;
    if (live_) {
      p.setPen(Qt::NoPen);
      p.setBrush(Zv::ok());
      p.drawEllipse(QRectF(0, row.center().y() - 3.5, 8, 8));
      // The dot is 8 wide, which leaves 6 before the text.
      left = 14;
    }
    const QFont statusFont = zvFont(12, live_ ? QFont::Bold : QFont::Normal);
    p.setFont(statusFont);
    p.setPen(live_ ? Zv::ok() : Zv::muted());
    const int statusWidth = QFontMetrics(statusFont).horizontalAdvance(status_);
    p.drawText(QRect(left, row.top(), width - left, row.height()), Qt::AlignLeft | Qt::AlignVCenter, status_);
    if (!picks_.isEmpty()) {
      const QFont picksFont = zvFont(12);
      p.setFont(picksFont);
      p.setPen(Zv::muted());
      // The picks get what the status leaves, less a gap of 12. They are right-aligned and cut at
      // their start, so their end stays readable; with no room left the width falls to 0 rather
      // than below.
      const int from = left + statusWidth + 12;
      p.drawText(QRect(from, row.top(), qMax(0, width - from), row.height()), Qt::AlignRight | Qt::AlignVCenter,
                 QFontMetrics(picksFont).elidedText(picks_, Qt::ElideLeft, qMax(0, width - from)));
    }
  }

 private:
  bool live_ = false;
  QString league_, home_, away_, score_, status_, picks_;
  // Indexed by side, 0 for home and 1 for away. A null image means the shield is painted.
  QImage logos_[2];
};

FootballScreen::FootballScreen(std::shared_ptr<ChatCore> core, QWidget* parent) : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvFootballScreen");
  setAutoFillBackground(true);
  // Lets the screen itself take the keyboard focus, so that F5 reaches keyPressEvent.
  setFocusPolicy(Qt::StrongFocus);
  // The page must be there before the load starts, as its reply is drawn into holder_. With no
  // reply and no error yet, this first drawing shows the spinner.
  _build();
  launch(_load());
}

// Looks up with find, so asking about an unknown match returns empty fields and adds no entry to
// the map.
FootballScreen::ScoreFields FootballScreen::scoreFields(qint64 matchId) const {
  const auto found = scoreFields_.find(matchId);
  return found == scoreFields_.end() ? ScoreFields{} : found->second;
}

// Draws everything again from the kept reply or error, without a new request.
void FootballScreen::rebuild() {
  _build();
}

void FootballScreen::_build() {
  // The score fields outlive every drawing: they stay with the screen while the rest is made again.
  for (auto& [id, fields] : scoreFields_)
    for (QLineEdit* field : {fields.home.data(), fields.away.data()})
      if (field) {
        // A field sits inside a match card while shown. Left there, it would be deleted along with
        // the old body and the typed score lost.
        field->hide();
        field->setParent(this);
      }
  if (body_) {
    body_->hide();
    body_->setParent(nullptr);
    // Deleted on a later turn of the event loop, so a widget inside it that is still handling an
    // event can finish.
    body_->deleteLater();
  }
  body_ = nullptr;
  dropLayout(this);
  fillWith(this, Zv::bg());
  auto* column = flushColumn(this);
  QPointer<FootballScreen> self(this);
  auto* bar = new PageBar(QStringLiteral("Mpira"), this,
                          PageBarLook::tool()
                              .withBack(Zv::text(), QStringLiteral("zvBack"))
                              .withTitle(Zv::screenText(), QStringLiteral("zvPageTitle")));
  title_ = bar->title();
  auto* refresh = new ToolButton(kFootballRotate, zv::tr("Refresh", "Onyesha upya"), [self] {
    // The present list stays visible while this load runs; only its outcome replaces it.
    if (self) launch(self->_load());
  }, 17, Zv::text(), bar);
  refresh->setObjectName("zvFootballRefresh");
  bar->addAction(refresh);
  column->addWidget(bar);

  auto* chips = new QWidget(this);
  noDraft(chips);  // tabs
  auto* chipRow = new QHBoxLayout(chips);
  chipRow->setContentsMargins(16, 0, 16, 8);
  chipRow->setSpacing(8);
  // Neither chip knows of the other: setShowTable sets both, which keeps exactly one of them
  // selected.
  matchesChip_ = new FilterChipZv(zv::tr("Matches", "Mechi"), !showTable_, [self] {
    if (self) self->setShowTable(false);
  }, chips);
  matchesChip_->setObjectName("zvFootballMatchesChip");
  tableChip_ = new FilterChipZv(zv::tr("Friends table", "Jedwali la marafiki"), showTable_, [self] {
    if (self) self->setShowTable(true);
  }, chips);
  tableChip_->setObjectName("zvFootballTableChip");
  chipRow->addWidget(matchesChip_);
  chipRow->addWidget(tableChip_);
  chipRow->addStretch();
  column->addWidget(chips);

  // The place for the changing page. _redraw swaps what is in here and leaves the bar, the chips
  // and the footer alone.
  holder_ = new QVBoxLayout;
  holder_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(holder_, 1);

  footer_ = fbText(zv::tr("Predict the score before kick-off: 3 points for the exact score, 1 for the right result. No "
                          "money, just pride.",
                          "Tabiri matokeo kabla mechi haijaanza: pointi 3 kwa matokeo sahihi kabisa, 1 kwa mshindi "
                          "sahihi. Hakuna pesa, ni heshima tu."),
                   zvFont(11), Zv::dim(), this, "zvFootballFooter");
  footer_->setContentsMargins(16, 6, 16, 16);
  column->addWidget(footer_);
  body_ = nullptr;
  // With no tabs, _redraw skips reading scroll positions and uses those in scrolledTo_ from
  // before.
  tabs_ = nullptr;
  _redraw();
}

// There are no tabs while the spinner or an error is shown. The choice is still kept in
// showTable_, and _redraw applies it once the tabs are made.
void FootballScreen::setShowTable(bool table) {
  showTable_ = table;
  matchesChip_->setSelected(!table);
  tableChip_->setSelected(table);
  if (tabs_) tabs_->setCurrentIndex(table ? 1 : 0);
}

void FootballScreen::take(Json reply) {
  reply_ = std::move(reply);
  // The error must go first, because _redraw looks at it before the reply and would go on showing
  // it over the new list.
  loadError_.clear();
  _redraw();
}

// Replaces the page with one of three: the error if there is one, else the spinner while nothing
// has loaded, else the two tabs. An error therefore hides a list that loaded earlier, although
// reply_ still holds it. The score fields are moved out before the old page is dropped.
void FootballScreen::_redraw() {
  for (auto& [id, fields] : scoreFields_)
    for (QLineEdit* field : {fields.home.data(), fields.away.data()})
      if (field) {
        field->hide();
        field->setParent(this);
      }
  // Where each tab was scrolled to: a reload (after a prediction down the list, say) keeps the place.
  if (tabs_)
    for (int at = 0; at < 2 && at < tabs_->count(); ++at)
      if (auto* scroll = qobject_cast<QScrollArea*>(tabs_->widget(at))) scrolledTo_[at] = scroll->verticalScrollBar()->value();
  // The old page leaves the window before the new one is made: moving each score field then only
  // walks the window's short focus chain, not the old page's widgets too.
  if (body_) {
    body_->hide();
    body_->setParent(nullptr);
    body_->deleteLater();
  }
  body_ = nullptr;
  // Must come before the cards are made: _match adds to these lists and then touches each entry
  // without a null check, so buttons of the old page may not remain in them.
  matchButtons_.clear();
  QWidget* next = nullptr;
  tabs_ = nullptr;
  if (!loadError_.isEmpty()) {
    QLabel* label = fbText(loadError_, zvFont(14), Zv::muted(), nullptr, "zvFootballError");
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(24, 24, 24, 24);
    next = label;
  } else if (!reply_) {
    auto* box = new QWidget;
    auto* centre = new QVBoxLayout(box);
    auto* spinner = new ZvSpinner(40, 30, 3, box);
    spinner->setObjectName("zvFootballSpinner");
    centre->addStretch();
    centre->addWidget(spinner, 0, Qt::AlignCenter);
    centre->addStretch();
    next = box;
  } else {
    auto* tabs = new QStackedWidget;
    tabs->setObjectName("zvFootballTabs");
    // Matches first, table second: setCurrentIndex and scrolledTo_ both count on index 0 and 1 in
    // this order.
    tabs->addWidget(zvScrollArea(_matches(), tabs));
    tabs->addWidget(zvScrollArea(_tableRows(), tabs));
    for (int at = 0; at < 2; ++at) {
      const int want = scrolledTo_[at];
      auto* scroll = qobject_cast<QScrollArea*>(tabs->widget(at));
      if (want <= 0 || !scroll) continue;
      // The bar gets its range once the new page is laid out: the place is taken back then, once.
      QScrollBar* bar = scroll->verticalScrollBar();
      // The handler has to disconnect itself, but the connection exists only after connect
      // returns. The shared holder is captured empty and filled by the assignment.
      auto once = std::make_shared<QMetaObject::Connection>();
      *once = connect(bar, &QScrollBar::rangeChanged, bar, [bar, want, once](int, int most) {
        // A maximum of 0 means there is nothing to scroll yet, so the handler stays connected for
        // the next change.
        if (most <= 0) return;
        // The new list may be shorter: a place of 900 with a range up to 600 ends at 600.
        bar->setValue(qMin(want, most));
        QObject::disconnect(*once);
      });
    }
    tabs->setCurrentIndex(showTable_ ? 1 : 0);
    tabs_ = tabs;
    next = tabs;
  }
  body_ = next;
  holder_->addWidget(next, 1);
  // Shown now, not on the next turn of the event loop: whoever looks right after a load sees it.
  next->show();
}

// Needs reply_ to be set, as it is read without a check; _redraw calls this only in that case. A
// missing list, or one without objects, gives the "no matches" text.
QWidget* FootballScreen::_matches() {
  auto* content = new QWidget;
  content->setObjectName("zvFootballMatches");
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 4, 16, 16);
  column->setSpacing(10);
  // The indexes in footballSections count within this filtered list, not the reply's. For an
  // object, a null and another object, index 1 is the reply's third entry.
  std::vector<Json> matches;
  if (const Json* list = member(*reply_, "matches"); list && list->is_array())
    for (const Json& match : *list)
      if (match.is_object()) matches.push_back(match);
  if (matches.empty()) {
    QLabel* none = fbText(zv::tr("No matches in the next two weeks.", "Hakuna mechi ndani ya wiki mbili zijazo."),
                          zvFont(14), Zv::muted(), content, "zvFootballNoMatches");
    none->setAlignment(Qt::AlignCenter);
    none->setContentsMargins(0, 24, 0, 0);
    column->addWidget(none);
    column->addStretch();
    return content;
  }
  const FootballSections sections = footballSections(matches);
  // The order here is the order on the page. An empty section is skipped together with its
  // heading.
  const struct {
    const std::vector<int>* list;
    const char* english;
    const char* swahili;
    const char* name;
  } parts[] = {{&sections.live, "Live now", "Inaendelea sasa", "live"},
               {&sections.coming, "Coming up", "Zinazokuja", "coming"},
               {&sections.results, "Results", "Matokeo", "results"}};
  for (const auto& part : parts) {
    if (part.list->empty()) continue;
    QLabel* heading = fbText(zv::tr(part.english, part.swahili), zvFont(14, QFont::Bold), Zv::muted(), content,
                             "zvFootballHeading", false);
    heading->setProperty("section", QString::fromLatin1(part.name));
    column->addWidget(heading);
    for (const int at : *part.list) {
      QWidget* card = _match(matches[static_cast<std::size_t>(at)], content);
      card->setProperty("section", QString::fromLatin1(part.name));
      column->addWidget(card);
    }
  }
  // Takes up the spare height, so a few cards stay at the top instead of spreading out.
  column->addStretch();
  return content;
}

// Without an address nothing is asked for, and the head goes on painting its shield.
void FootballScreen::_team(FootballHead* head, int side, const std::optional<QString>& logo) {
  if (!logo || logo->isEmpty()) return;
  head->setLogoAddress(side, *logo);
  _wantLogo(*logo, head, side);
}

// Makes the two fields on the first call for a match and returns the same ones afterwards, with
// whatever was typed. The saved prediction therefore fills them only when they are made; a later
// reply does not overwrite them.
FootballScreen::ScoreFields& FootballScreen::_fieldsOf(qint64 matchId, const Json& mine) {
  ScoreFields& fields = scoreFields_[matchId];
  if (fields.home && fields.away) return fields;
  const Json* home = mine.is_object() ? member(mine, "home") : nullptr;
  const Json* away = mine.is_object() ? member(mine, "away") : nullptr;
  const std::optional<qint64> homeGoals = home ? cutWhole(*home) : std::nullopt;
  const std::optional<qint64> awayGoals = away ? cutWhole(*away) : std::nullopt;
  auto make = [this](const char* name, const std::optional<qint64>& goals) {
    auto* field = new QLineEdit(this);
    field->setObjectName(QString::fromLatin1(name));
    field->setFixedWidth(kFootballFieldWidth);
    field->setAlignment(Qt::AlignCenter);
    field->setMaxLength(2);
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,2}")), field));
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    // setText does not pass through the validator, and the length limit would cut 100 to 10. A
    // count outside 0 to 99 therefore leaves the field empty instead of showing a wrong score.
    if (goals && *goals >= 0 && *goals <= 99) field->setText(QString::number(*goals));
    // Stays hidden as a child of the screen until _match places it on a card.
    field->hide();
    return field;
  };
  fields.home = make("zvFootballHome", homeGoals);
  fields.away = make("zvFootballAway", awayGoals);
  return fields;
}

// Builds one card. An open match with an id gets the score fields and the predict button;
// otherwise a prediction, if there is one, is shown as a line of text. The chat button needs only
// the id.
QWidget* FootballScreen::_match(const Json& match, QWidget* parent) {
  const bool live = isTrue(match, "live");
  QColor edge = Zv::border();
  if (live) {
    edge = Zv::ok();
    edge.setAlphaF(0.5);
  }
  auto* card = new FootballBox(Zv::surface(), edge, 14, parent);
  card->setObjectName("zvFootballCard");
  const std::optional<qint64> id = footballMatchId(match);
  if (id) card->setProperty("matchId", *id);
  card->setProperty("live", live);
  card->setProperty("edge", edge);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(14, 12, 14, 10);
  column->setSpacing(8);
  auto* head = new FootballHead(match, appTime().wallNow(), card);
  _team(head, 0, text(match, "home_logo"));
  _team(head, 1, text(match, "away_logo"));
  column->addWidget(head);

  const Json* mineValue = member(match, "mine");
  // Anything but an object becomes a null value, so mine.is_object() below simply means that a
  // prediction exists.
  const Json mine = mineValue && mineValue->is_object() ? *mineValue : Json();
  // Matches without an id share the entry -1. It stays empty, because both kinds of button are
  // made only when there is an id.
  std::vector<QPointer<ZvPressable>>& buttons = matchButtons_[id.value_or(-1)];
  QPointer<FootballScreen> self(this);
  if (isTrue(match, "open") && id) {
    ScoreFields& fields = _fieldsOf(*id, mine);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    fields.home->setParent(card);
    fields.away->setParent(card);
    // Needed after setParent, since changing the parent hides a widget, and _redraw had hidden the
    // field as well.
    fields.home->show();
    fields.away->show();
    row->addWidget(fields.home);
    auto* dash = new FootballLine(QStringLiteral("-"), zvFont(16, QFont::Bold), Zv::text(), Qt::AlignHCenter, card);
    dash->setFixedWidth(12);
    row->addWidget(dash);
    row->addWidget(fields.away);
    // A copy for the button's handler, which runs long after this method has returned.
    const qint64 matchId = *id;
    auto* predict = new ZvCardButton(icons::check, mine.is_object() ? zv::tr("Change", "Badilisha") : zv::tr("Predict", "Tabiri"),
                                     Zv::gold(), [self, matchId] {
                                       if (self) launch(self->_predict(matchId));
                                     }, card, true);
    predict->setObjectName("zvFootballPredict");
    row->addWidget(predict);
    row->addStretch();
    column->addLayout(row);
    buttons.push_back(predict);
  } else if (mine.is_object()) {
    auto* line = new FootballLine(footballPredictionLine(mine), zvFont(13, QFont::DemiBold), Zv::text(), Qt::AlignLeft, card);
    line->setObjectName("zvFootballMine");
    column->addWidget(line);
  }
  if (id) {
    const qint64 matchId = *id;
    auto* chat = new ZvCardButton(kFootballComment, zv::tr("Match chat", "Chat ya mechi"), Zv::gold(), [self, matchId] {
      if (self) launch(self->_room(matchId));
    }, card, true);
    chat->setObjectName("zvFootballChat");
    auto* chatRow = new QHBoxLayout;
    chatRow->addWidget(chat);
    chatRow->addStretch();
    column->addLayout(chatRow);
    buttons.push_back(chat);
    // Cards can be made while a request is running: _predict reloads the list before it clears
    // busyMatch_. Without this the new buttons would be enabled too early; _markBusy enables them
    // at the end.
    const bool busy = busyMatch_ && *busyMatch_ == matchId;
    for (const QPointer<ZvPressable>& button : buttons) button->setEnabled(!busy);
  }
  return card;
}

// Like _matches, relies on reply_ being set. Rows keep the order of the reply; nothing is sorted
// here.
QWidget* FootballScreen::_tableRows() {
  auto* content = new QWidget;
  content->setObjectName("zvFootballTable");
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 4, 16, 16);
  column->setSpacing(4);
  std::vector<Json> rows;
  if (const Json* list = member(*reply_, "table"); list && list->is_array())
    for (const Json& row : *list)
      if (row.is_object()) rows.push_back(row);
  if (rows.empty()) {
    QLabel* none = fbText(zv::tr("No predictions this week yet. Predict a match, and ask your friends to beat you.",
                                 "Bado hakuna utabiri wiki hii. Tabiri mechi, kisha waambie marafiki wakushinde."),
                          zvFont(14), Zv::muted(), content, "zvFootballNoTable");
    none->setAlignment(Qt::AlignCenter);
    none->setContentsMargins(0, 24, 0, 0);
    column->addWidget(none);
    column->addStretch();
    return content;
  }
  int rank = 0;
  for (const Json& entry : rows) {
    // Counts rows that are shown, as entries that are not objects were dropped above. Equal points
    // still get different ranks.
    ++rank;
    const bool me = isTrue(entry, "me");
    // The first byte is the alpha: 0x1F is 31 of 255, a tint of about 12 percent over the
    // background.
    const QColor tint = me ? QColor::fromRgba(0x1FFF9F1C) : QColor(Qt::transparent);
    auto* row = new FootballBox(tint, QColor(Qt::transparent), 10, content);
    row->setObjectName("zvFootballRow");
    row->setProperty("me", me);
    row->setProperty("tint", tint);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 12, 8);
    line->setSpacing(12);
    QLabel* place = fbText(QString::number(rank), zvFont(15, QFont::Bold), Zv::text(), row, "zvFootballRank", false);
    place->setMinimumWidth(24);
    line->addWidget(place);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(fbText(me ? zv::tr("You", "Wewe") : valueText(entry, "name").value_or(QString()),
                            zvFont(14, QFont::DemiBold), Zv::text(), row, "zvFootballName"));
    // A missing count is shown as 0, and so are missing points below.
    words->addWidget(fbText(QString::number(cutWhole(entry, "exact").value_or(0)) + zv::tr(" exact", " sahihi kabisa"),
                            zvFont(12), Zv::muted(), row, "zvFootballExact"));
    line->addLayout(words, 1);
    line->addWidget(fbText(valueText(entry, "points").value_or(QStringLiteral("0")), Zv::titleFont(20), Zv::text(),
                           row, "zvFootballPoints", false));
    column->addWidget(row);
  }
  column->addStretch();
  return content;
}

// Brings the buttons in line with busyMatch_, so it has to be called after each change of it. Only
// the busy match's buttons go grey; taps on other matches are turned away at the start of _predict
// and _room.
void FootballScreen::_markBusy() {
  for (auto& [id, buttons] : matchButtons_) {
    const bool busy = busyMatch_ && *busyMatch_ == id;
    for (const QPointer<ZvPressable>& button : buttons)
      if (button) button->setEnabled(!busy);
  }
}

void FootballScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    launch(_load());
    return;
  }
  ZvPage::keyPressEvent(event);
}

QCoro::Task<> FootballScreen::_load() {
  QPointer<FootballScreen> self(this);
  // The coroutine's own share keeps the core alive if the screen is deleted during the request.
  std::shared_ptr<ChatCore> core = core_;
  try {
    Json reply = co_await core->api().get(QStringLiteral("football_matches"));
    if (!self || self->isFinished()) co_return;
    self->take(std::move(reply));
  } catch (const ApiException& failure) {
    if (!self || self->isFinished()) co_return;
    // reply_ is left as it was; the next reply that arrives clears the error in take.
    self->loadError_ = failure.message();
    self->_redraw();
  }
  // Counts loads that ended, with a reply or with a failure, while the screen was still open.
  ++self->loads_;
}

QCoro::Task<> FootballScreen::_predict(qint64 matchId) {
  // One request at a time: a second tap while one is on its way does nothing.
  if (busyMatch_) co_return;
  QPointer<FootballScreen> self(this);
  const ScoreFields fields = scoreFields(matchId);
  // The flags turn true only when a number was read. An empty or missing field leaves its flag
  // false: "2" against an empty field ends in the message and sends nothing.
  bool homeRead = false, awayRead = false;
  const qint64 home = fields.home ? fields.home->text().trimmed().toLongLong(&homeRead) : 0;
  const qint64 away = fields.away ? fields.away->text().trimmed().toLongLong(&awayRead) : 0;
  if (!homeRead || !awayRead) {
    _say(this, zv::tr("Enter both scores", "Weka magoli ya pande zote"));
    co_return;
  }
  // Set before the first wait; otherwise a second tap could start another request in between.
  busyMatch_ = matchId;
  _markBusy();
  // A window holding the screen stays while the prediction is on its way; once saved, its scores are
  // no draft, and scores typed on other matches still are.
  LayerSend sending(this);
  std::shared_ptr<ChatCore> core = core_;
  Json body = Json::object();
  body["match"] = matchId;
  body["home"] = home;
  body["away"] = away;
  try {
    co_await core->api().post(QStringLiteral("football_predict"), std::move(body));
    if (self && !self->isFinished()) {
      sending.went({fields.home.data(), fields.away.data()});
      _say(self.data(), zv::tr("Prediction saved", "Utabiri umehifadhiwa"));
      // Waited for while the match is still busy, so its buttons stay off until the reloaded list
      // is in place.
      co_await self->_load();
    }
  } catch (const std::exception& failure) {
    if (self && !self->isFinished()) _say(self.data(), failure);
  }
  // In the end, however it ended.
  if (!self || self->isFinished()) co_return;
  // Reached after success and after failure, since the handler above does not return. Reset comes
  // first because _markBusy reads the value.
  self->busyMatch_.reset();
  self->_markBusy();
}

// Asks for the match's conversation, opens it and closes the screen with it as the result. It
// shares busyMatch_ with _predict, so the two cannot overlap.
QCoro::Task<> FootballScreen::_room(qint64 matchId) {
  if (busyMatch_) co_return;
  QPointer<FootballScreen> self(this);
  busyMatch_ = matchId;
  _markBusy();
  std::shared_ptr<ChatCore> core = core_;
  Json body = Json::object();
  body["match"] = matchId;
  // Declared outside the try so that it outlives it. It stays null after a failure or without an
  // id, and the screen then stays open.
  ThreadPtr thread;
  try {
    const Json reply = co_await core->api().post(QStringLiteral("football_room"), std::move(body));
    const std::optional<QString> id = valueText(reply, "conversation_id");
    if (id && !id->isEmpty() && self && !self->isFinished()) thread = co_await core->reopen(*id);
  } catch (const std::exception& failure) {
    if (self && !self->isFinished()) _say(self.data(), failure);
  }
  // In the end, however it ended.
  if (!self || self->isFinished()) co_return;
  // The buttons are released before finish, as that ends the screen.
  self->busyMatch_.reset();
  self->_markBusy();
  if (thread) self->finish(QVariant::fromValue(thread));
}


// Gives the head its logo at once if the picture is kept, otherwise puts it on the waiting list
// for that address.
void FootballScreen::_wantLogo(const QString& address, FootballHead* head, int side) {
  if (const std::optional<QImage> kept = keptPicture(fbLogoKey(address))) {
    head->setLogo(side, *kept);
    return;
  }
  // An address that failed is not asked for again by this screen, so redraws do not repeat a
  // hopeless request.
  if (logosFailed_.contains(address)) return;
  // Must be read before the append, which creates the entry. When two cards share an address, the
  // first finds no entry and starts the fetch; the second only joins the list.
  const bool asked = logoWaiters_.contains(address);
  logoWaiters_[address].append({QPointer<FootballHead>(head), side});
  if (!asked) launch(_fetchLogo(address));
}

// The address is taken by value because the coroutine outlives the caller's string. An address
// that is not http or https is never fetched: the image stays null and the address counts as
// failed.
QCoro::Task<> FootballScreen::_fetchLogo(QString address) {
  QPointer<FootballScreen> self(this);
  const QUrl url(address);
  QImage image;
  if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))) {
    // Logos live on outside sites: the account token never goes along.
    const QByteArray bytes = co_await fetchPictureBytes(url, std::nullopt, kFootballLogoLargest, kFootballLogoWait);
    if (!self) co_return;
    if (!bytes.isEmpty()) {
      PictureFit fit;
      // 56 pixels, twice the drawn side, so the logo stays sharp on screens with two device pixels
      // per unit.
      fit.maxSide = kFootballLogoSide * 2;
      const DecodedPicture decoded = co_await decodePicture(bytes, fit);
      if (!self) co_return;
      image = decoded.image;
    }
  }
  // Taken out whatever the result. An entry left behind would make _wantLogo believe a fetch is
  // still running, and none would start again.
  const QList<LogoWaiter> waiting = self->logoWaiters_.take(address);
  if (image.isNull()) {
    self->logosFailed_.insert(address);
    co_return;
  }
  keepPicture(fbLogoKey(address), image);
  // A redraw during the fetch deletes the old heads, which are skipped here. The new heads joined
  // the same list and get the picture.
  for (const LogoWaiter& waiter : waiting)
    if (waiter.head) waiter.head->setLogo(waiter.side, image);
}

void useFootball() {
  // Registers how football is opened. Without a core nothing opens and the result is empty;
  // otherwise it is what the screen finished with, such as the thread from _room.
  setNeighbour(neighbour::football, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    if (!args.core) co_return QVariant();
    co_return co_await openSubScreen(context, new FootballScreen(std::move(args.core)));
  });
}

}  // namespace zv
