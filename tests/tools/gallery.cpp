// Draws every shared control, window and menu in both looks and both layouts, offscreen, and saves a
// picture of each: zv_gallery <folder>. A developer tool for checking the look by eye.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>

#include "net/api.h"
#include "base/dates.h"
#include "base/lang.h"
#include "ui/kit/assets.h"
#include "ui/settings/background_page.h"
#include "ui/thread/composer.h"
#include "ui/thread/composer_assist.h"
#include "ui/thread/message_list.h"
#include "ui/kit/controls.h"
#include "ui/money/michango_tools_screens.h"
#include "ui/kit/fonts.h"
#include "ui/kit/frame.h"
#include "ui/kit/tokens.h"
#include "ui/kit/wallpaper.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

// Renders the shared widgets offscreen and writes them as PNG files. The main function prepares
// the folder, the fonts and a sample photo, then drawAll goes through both themes and both sizes
// and builds fresh widgets for each pair, because colours and translated texts are read while a
// sheet is being built. Loose sheets go through grabSheet, which shows, grabs and deletes them.
// Windows and menus go through overPage, which opens them over a blank page and dismisses them
// after the grab. Failed writes are counted by drawAll and decide the exit code.
struct Layout {
  const char* name;
  QSize size;
};

// Lets layouts, animations and decodes finish.
void settle(int ms = 350) {
  // processEvents returns once nothing is pending, so a single call would stop before a timer or
  // animation step that is due a little later. The loop keeps calling it until the time is up, and
  // the 20 ms limit keeps a steady stream of events from holding one pass for long.
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A plain child widget does not paint its palette's window colour by itself, so the fill flag and
// the colour have to be set together. The palette is copied, changed in one role and set back,
// which leaves the other roles as they were.
void paintAs(QWidget* widget, const QColor& color) {
  widget->setAutoFillBackground(true);
  QPalette pal = widget->palette();
  pal.setColor(QPalette::Window, color);
  widget->setPalette(pal);
}

// Plain text is forced because QLabel otherwise guesses the format and could read a title with
// angle brackets as markup. The label belongs to the given parent.
QLabel* caption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(zvFont(12, QFont::DemiBold));
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, Zv::dim());
  label->setPalette(pal);
  return label;
}

// Adds a caption and an empty horizontal line below it, and returns the line for the caller to
// fill. The line has no parent when it is made; addLayout hands it to the column, so callers must
// not delete it. The 14 px gap is added here, so it ends up below whatever is put in the line
// later.
QHBoxLayout* row(QVBoxLayout* column, const QString& title, QWidget* parent) {
  column->addWidget(caption(title, parent));
  auto* line = new QHBoxLayout;
  line->setSpacing(12);
  column->addLayout(line);
  column->addSpacing(14);
  return line;
}

// Builds the sheet without a parent and leaves it to the caller, which passes it to grabSheet to
// be shown and deleted. The buttons get empty callbacks because nothing is clicked here.
QWidget* controlsSheet(QSize size) {
  auto* sheet = new QWidget;
  sheet->resize(size);
  paintAs(sheet, Zv::panel());
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(24, 20, 24, 20);

  QHBoxLayout* avatars = row(column, QStringLiteral("ZvAvatar"), sheet);
  avatars->addWidget(new ZvAvatar({"u1", "Neema Joseph", {}, {}, 56, true}, sheet));
  avatars->addWidget(new ZvAvatar({"ab", "kito lumo bara", {}, {}, 48}, sheet));
  // The names here and in the next two rows are edge cases: only spaces, empty, and one with
  // characters that take several bytes in UTF-8. They show what an avatar draws when it cannot
  // simply take the first letters of two words.
  avatars->addWidget(new ZvAvatar({"g7", "   ", {}, {}, 48, false, true, true}, sheet));
  avatars->addWidget(new ZvAvatar({"1", "", {}, {}, 40, true}, sheet));
  avatars->addWidget(new ZvAvatar({"xyz", QString::fromUtf8("\xC3\x89lise \xF0\x9F\x98\x80"), {}, {}, 40, false, true}, sheet));
  avatars->addWidget(new ZvAvatar({"gold5", "Zelvoran", QStringLiteral("../assets/img/icon.png"), {}, 48, true}, sheet));
  avatars->addWidget(new ZvAvatar({"u9", "Baraka", {}, {}, 32}, sheet));
  avatars->addStretch();

  QHBoxLayout* brand = row(column, QStringLiteral("BrandButton"), sheet);
  brand->addWidget(new BrandButton(zv::tr("Sign in", "Ingia"), [] {}, sheet));
  // The same button again with its busy state switched on, so that both states stand side by side
  // in one picture.
  auto* busy = new BrandButton(zv::tr("Sign in", "Ingia"), [] {}, sheet);
  busy->setBusy(true);
  brand->addWidget(busy);

  QHBoxLayout* icons = row(column, QStringLiteral("ZvIconButton  ToolButton  RoundAction"), sheet);
  icons->addWidget(new ZvIconButton(icons::search, "Search", [] {}, std::nullopt, false, sheet));
  icons->addWidget(new ZvIconButton(icons::phone, "Call", [] {}, Zv::gold(), true, sheet));
  icons->addWidget(new ZvIconButton(icons::video, "Video", [] {}, std::nullopt, true, sheet));
  icons->addSpacing(12);
  icons->addWidget(new ToolButton(icons::arrowLeft, "Back", [] {}, 18, std::nullopt, sheet));
  icons->addWidget(new ToolButton(icons::ellipsis, "More", [] {}, 18, Zv::text(), sheet));
  icons->addSpacing(12);
  icons->addWidget(new RoundAction(Zv::brand(), icons::send, "Send", [] {}, Zv::onBrand(), false, sheet));
  icons->addWidget(new RoundAction(Zv::avatar(3), icons::phone, "Answer", [] {}, Qt::white, false, sheet));
  icons->addWidget(new RoundAction(Zv::avatar(1), icons::microphone, "Record", [] {}, Qt::white, true, sheet));
  icons->addStretch();

  column->addWidget(caption(QStringLiteral("ZvWindowButton"), sheet));
  // A grid instead of the usual row helper: the three kinds of button sit in columns 0 to 2 of row
  // 0. That is why the caption above and the spacing below are added by hand.
  auto* windowButtons = new QGridLayout;
  windowButtons->setHorizontalSpacing(12);
  windowButtons->addWidget(new ZvWindowButton(zv::tr("Delete", "Futa"), [] {}, ZvWindowButton::Kind::Danger,
                                              icons::trash, sheet), 0, 0);
  windowButtons->addWidget(new ZvWindowButton(zv::tr("Save", "Hifadhi"), [] {}, ZvWindowButton::Kind::Primary,
                                              icons::check, sheet), 0, 1);
  windowButtons->addWidget(new ZvWindowButton(zv::tr("Cancel", "Ghairi"), [] {}, ZvWindowButton::Kind::Plain, {},
                                              sheet), 0, 2);
  column->addLayout(windowButtons);
  column->addSpacing(14);

  QHBoxLayout* chips = row(column, QStringLiteral("FilterChipZv  CountBadge"), sheet);
  chips->addWidget(new FilterChipZv(zv::tr("All", "Zote"), true, [] {}, sheet));
  chips->addWidget(new FilterChipZv(zv::tr("Unread", "Hazijasomwa"), false, [] {}, sheet));
  chips->addWidget(new FilterChipZv(zv::tr("Groups", "Vikundi"), false, [] {}, sheet));
  chips->addSpacing(12);
  // The numbers run from one digit to four, to show how a badge widens. The two flags appear in
  // all four combinations across these five badges, with both off used twice.
  chips->addWidget(new CountBadge(3, false, false, sheet));
  chips->addWidget(new CountBadge(1234, false, false, sheet));
  chips->addWidget(new CountBadge(27, false, true, sheet));
  chips->addWidget(new CountBadge(5, true, false, sheet));
  chips->addWidget(new CountBadge(99, true, true, sheet));
  chips->addStretch();

  // The time is read once, so the labels below are worked out against the same moment and cannot
  // fall on two sides of midnight. The texts still change from run to run: at 00:30 the time one
  // hour back is 23:30 of the day before.
  const QDateTime now = QDateTime::currentDateTime();
  // The four texts go into one arg call, which fills the places in a single pass. Chained calls
  // would scan text that was already inserted for further place marks.
  auto* dates = caption(QStringLiteral("dayLabel / listTime:  %1 · %2 · %3 · %4")
                            .arg(listTime(now.addSecs(-3600), now), dayLabel(now.addDays(-1), now),
                                 dayLabel(now.addDays(-9), now), clock(now)),
                        sheet);
  dates->setFont(zvFont(13));
  column->addWidget(dates);
  column->addStretch();
  return sheet;
}

// A window over a plain page; the picture is taken while it is open, then it is dismissed.
template <class Open>
QImage overPage(QSize size, Open open) {
  // The page lives on the stack, and the task is declared after it, so the task object is
  // destroyed first when the function returns. Keep that order, because the opened window was
  // given a pointer to this page.
  QWidget page;
  page.resize(size);
  paintAs(&page, Zv::bg());
  page.show();
  // The result is kept in a variable so that the task object lasts through the grab and the
  // dismissal. Its type is left open because the callers' functions return different tasks.
  auto task = open(&page);
  settle();
  // The grab has to come after the wait, when the opening animation has had time to end, and
  // before Escape, which would take the window out of the picture.
  const QImage shot = page.grab().toImage();
  // Looks for the layer among the page's direct children only, so a widget of the same name deeper
  // down is not hit. When there is none, the picture is returned all the same.
  if (auto* layer = page.findChild<QWidget*>("zvLayer", Qt::FindDirectChildrenOnly)) {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers the key before it returns and does not take ownership, so the event can
    // live on the stack. The short wait below then lets the work that follows the dismissal run
    // while the page still exists.
    QCoreApplication::sendEvent(layer, &escape);
  }
  settle(30);
  return shot;
}

// Made without a parent, to be handed over in the menu's options. The stretch of 1 gives the name
// the width that the avatar leaves free.
QWidget* actionHeader() {
  auto* header = new QWidget;
  auto* line = new QHBoxLayout(header);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(10);
  line->addWidget(new ZvAvatar({"u1", "Neema Joseph", {}, {}, 36}, header));
  auto* name = new QLabel(QStringLiteral("Neema Joseph"), header);
  name->setTextFormat(Qt::PlainText);
  name->setFont(zvFont(14.5, QFont::Bold));
  line->addWidget(name, 1);
  return header;
}

// The order matters to the caller: the plain menu picture takes the first three entries with
// mid(0, 3), which gives reply, copy and forward. Only the delete entry sets the last flag.
QList<ZvAction> messageActions() {
  return {{"reply", icons::reply, zv::tr("Reply", "Jibu")},
          {"copy", icons::copy, zv::tr("Copy", "Nakili")},
          {"forward", icons::share, zv::tr("Forward", "Sambaza")},
          {"pin", icons::thumbtack, zv::tr("Pin", "Bandika")},
          {"delete", icons::trash, zv::tr("Delete for everyone", "Futa kwa wote"), true}};
}

QString samplePhoto(const QTemporaryDir& dir) {
  // An image made this way starts with undefined pixels, so the gradient has to cover its whole
  // area before anything else is drawn.
  QImage image(900, 600, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, 600);
  sky.setColorAt(0, QColor(0xFF, 0xB3, 0x47));
  sky.setColorAt(1, QColor(0x2B, 0x6C, 0xB0));
  p.fillRect(image.rect(), sky);
  p.setBrush(QColor(0x1F, 0x3D, 0x2B));
  p.setPen(Qt::NoPen);
  // The ellipse has its centre below the picture, at y 820, and a vertical radius of 380, so its
  // top is at y 440 of 600. It is wider than the picture, and what remains visible is a hill that
  // falls to about y 529 at both sides.
  p.drawEllipse(QPointF(450, 820), 700, 380);
  // The painter has to let go of the image before it is saved. The file lies in the caller's
  // temporary folder and disappears with it, so the returned path is good only as long as that
  // object lives.
  p.end();
  const QString path = dir.filePath(QStringLiteral("photo.jpg"));
  image.save(path, "JPEG", 85);
  return path;
}

QWidget* wallpapers(QSize size, const QString& photo) {
  auto* sheet = new QWidget;
  sheet->resize(size);
  paintAs(sheet, Zv::panel());
  auto* grid = new QGridLayout(sheet);
  grid->setContentsMargins(16, 16, 16, 16);
  grid->setSpacing(10);
  QList<Json> looks;
  // One tile for each pattern the settings screen offers, so a new pattern turns up here without a
  // change. The fixed looks after it add a dark and a light colour, and the same photo without and
  // with a dim value.
  for (const QString& kind : ChatBackgroundScreen::patterns()) looks.append(Json{{"wallpaper", kind}});
  looks.append(Json{{"wallpaper", "color"}, {"color", "#1e3a5f"}});
  looks.append(Json{{"wallpaper", "color"}, {"color", "#f5e6c8"}});
  looks.append(Json{{"wallpaper", "photo"}, {"photo", photo}});
  looks.append(Json{{"wallpaper", "photo"}, {"photo", photo}, {"dim", 0.7}});
  // A width of 1100 gives four columns and 420 gives two. The tile with index 5 then lands in row
  // 1, column 1 of the wide sheet and in row 2, column 1 of the narrow one.
  const int columns = size.width() > 700 ? 4 : 2;
  for (int i = 0; i < looks.size(); ++i) {
    // The tile shows its own settings as JSON, so a picture tells which look it is. The label gets
    // no parent here because it is passed to the wallpaper as its content.
    auto* label = new QLabel(QString::fromStdString(looks[i].dump()));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(zvFont(11));
    label->setAlignment(Qt::AlignCenter);
    auto* wall = new ChatWallpaper(label, looks[i], sheet);
    wall->setFrame(12, Zv::border(), 1);
    grid->addWidget(wall, i / columns, i % columns);
  }
  return sheet;
}

// A small JPEG data link, as a link preview's thumbnail.
QString samplePreviewThumb() {
  QImage image(96, 64, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient fill(0, 0, 96, 64);
  fill.setColorAt(0, QColor(0x7C, 0x3A, 0xED));
  fill.setColorAt(1, QColor(0xF5, 0xB3, 0x01));
  p.fillRect(image.rect(), fill);
  p.end();
  QByteArray bytes;
  // The JPEG is written into memory through the buffer and then put into the link as base64, so
  // the preview carries its image with it and needs neither a file nor a server.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 80);
  return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(bytes.toBase64());
}

// The composer of a group while typing: the mention list and the link bar above the text field.
QWidget* composerAssist(QSize size) {
  auto core = std::make_shared<ChatCore>(std::make_shared<ZeloApi>(), QStringLiteral("me"), QByteArray());
  // The chat list is fed in by hand instead of coming from the server. It has to be in place
  // before the thread with the same id, g1, is requested for the composer.
  core->_chats(Json::array({Json{{"id", "g1"}, {"type", "group"}, {"e2e", true}, {"wrapped_key", "k"},
                                 {"members", {{{"id", "n"}, {"name", "Neema Joseph"}}, {{"id", "b"}, {"name", "Baraka"}},
                                              {{"id", "me"}, {"name", "Asha"}}}}}}));
  auto* sheet = new QWidget;
  sheet->resize(size.width(), 520);
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(0, 0, 0, 0);
  // The stretch takes the free height above, which pushes the composer to the bottom edge of the
  // 520 px sheet.
  column->addStretch();
  auto* composer = new Composer(core, core->thread(QStringLiteral("g1")), sheet);
  column->addWidget(composer);
  // The suggestions and the link preview are set directly, with no typing simulated, so the
  // picture does not depend on text being parsed or on a page being fetched.
  composer->mentionBox()->setCandidates({everyoneRow(), Json{{"id", "n"}, {"name", "Neema Joseph"}},
                                         Json{{"id", "b"}, {"name", "Baraka"}}});
  composer->linkBar()->showState(false, Json{{"url", "https://habari.co.tz/leo"}, {"host", "habari.co.tz"},
                                             {"title", "Habari za leo"}, {"description", "Mvua kubwa yanyesha."},
                                             {"image", samplePreviewThumb().toStdString()}});
  return sheet;
}

// A group conversation over two days with the marks a bubble can carry.
QWidget* messageList(QSize size) {
  auto core = std::make_shared<ChatCore>(std::make_shared<ZeloApi>(), QStringLiteral("me"), QByteArray());
  core->_chats(Json::array({Json{{"id", "g1"}, {"type", "group"}, {"e2e", true}, {"others_read", "6"},
                                 {"members", {{{"id", "n"}, {"name", "Neema Joseph"}}, {{"id", "me"}, {"name", "Asha"}}}}}}));
  ThreadPtr thread = core->thread(QStringLiteral("g1"));
  // The conversation hangs on nine o'clock today, not on the current time, so the clock times stay
  // the same from run to run. An offset of 600 seconds, for example, gives 9:10.
  const QDateTime today = QDateTime(QDate::currentDate(), QTime(9, 0));
  // The add helper returns a reference into this container, and growing past its capacity could
  // move the elements. Room for 16 covers the 11 messages added below; raise it with them, or
  // finish with a reference before the next add.
  thread->messages.reserve(16);
  int n = 0;
  auto add = [&](const QString& sender, const QString& kind, const QString& text, const QDateTime& time) -> ChatMessage& {
    ChatMessage m;
    // Ids count up from 1 in the order of the calls. The reply below relies on that, so a message
    // inserted before it shifts the number it has to quote.
    m.id = QString::number(++n);
    m.senderId = sender;
    m.senderName = sender == QLatin1String("n") ? QStringLiteral("Neema Joseph") : QStringLiteral("Asha");
    m.kind = kind;
    m.text = text;
    m.time = time;
    thread->messages.push_back(m);
    return thread->messages.back();
  };
  add("n", "system", zv::tr("Neema created the group", "Neema ameunda group"), today.addDays(-1));
  add("n", "text", QStringLiteral("Habari za asubuhi @Asha! Mkutano ni saa nne, ratiba iko www.zelvoran.co.tz/ratiba."),
      today.addDays(-1).addSecs(60))
      .data = Json{{"mn", {"me"}}};
  ChatMessage& reply = add("me", "text", zv::tr("Thanks, I will be there on time.", "Asante, nitafika mapema."),
                           today.addDays(-1).addSecs(600));
  // Id 2 is the second message added, the greeting that mentions Asha. The name, sender and
  // snippet are copied into the reply, so they have to be kept in step with that message by hand.
  reply.replyId = QStringLiteral("2");
  reply.replyName = QStringLiteral("Neema Joseph");
  reply.replySender = QStringLiteral("n");
  reply.replySnippet = QStringLiteral("Habari za asubuhi @Asha! Mkutano ni saa nne");
  ChatMessage& forwarded = add("n", "text", QStringLiteral("Bei mpya za sukari zimeanza leo."), today);
  forwarded.forwarded = true;
  forwarded.edited = true;
  // Reactions are stored in the thread under the message id, not in the message. Two people give
  // the same one and a third gives another; the third, x, is not in the group's member list.
  thread->reactions[forwarded.id].set(QStringLiteral("me"), QString::fromUtf8("\xF0\x9F\x91\x8D"));
  thread->reactions[forwarded.id].set(QStringLiteral("n"), QString::fromUtf8("\xF0\x9F\x91\x8D"));
  thread->reactions[forwarded.id].set(QStringLiteral("x"), QString::fromUtf8("\xE2\x9D\xA4\xEF\xB8\x8F"));
  // A poll carries its question in the data and has no text. The deleted and sos_end messages
  // further down have an empty text too, so their wording has to come from the view.
  add("n", "poll", QString(), today.addSecs(120)).data = Json{{"q", "Tukutane wapi?"}};
  add("me", "text", zv::tr("At the church hall, like last time.", "Ukumbi wa kanisa, kama mara iliyopita."),
      today.addSecs(300));
  add("n", "deleted", QString(), today.addSecs(400));
  add("me", "sos_end", QString(), today.addSecs(500));
  add("me", "text", zv::tr("See you there!", "Tuonane huko!"), today.addSecs(600));
  add("n", "text", QStringLiteral("@all habari kamili: https://habari.co.tz/leo (soma yote)"), today.addSecs(700)).data =
      Json{{"mn", {"all"}},
           {"lp", {{"url", "https://habari.co.tz/leo"}, {"host", "habari.co.tz"},
                   {"title", "Habari za leo: mvua kubwa yanyesha Dar es Salaam na mikoa ya jirani ya pwani"},
                   {"description", "Mamlaka ya hali ya hewa imetoa tahadhari kwa wakazi wa pwani."},
                   {"image", samplePreviewThumb().toStdString()}}}};
  // The counterpart to the preview above: a message of the user's own, with an empty description
  // and no image, so the card has to do with a title and host.
  add("me", "text", QStringLiteral("Duka: www.zelvoran.co.tz/duka/mama"), today.addSecs(800)).data =
      Json{{"lp", {{"url", "https://www.zelvoran.co.tz/duka/mama"}, {"host", "zelvoran.co.tz"}, {"title", "Duka la Mama"},
                   {"description", ""}, {"image", nullptr}}}};
  auto* view = new MessageListView(core, thread);
  view->resize(size);
  return view;
}

// A Mchezo the user organises: its rounds with the auto-pay panel, the tool buttons and the payout panel.
QWidget* michangoTools(QSize size) {
  auto core = std::make_shared<ChatCore>(std::make_shared<ZeloApi>(), QStringLiteral("me"), QByteArray());
  // The id mg1 links this record to the section built below. The rounds cover three states: the
  // first is done, the second is started and belongs to the user, the third has neither flag.
  // Their dates lie seven days apart, to fit the weekly setting.
  core->keepMichango(Json::array({Json{
      {"id", "mg1"}, {"kind", "upatu"}, {"status", "open"}, {"title", "Mchezo wa Familia"}, {"is_organiser", true},
      {"tovirex", true}, {"held", 32000}, {"available", 25000},
      {"auto_remind", {{"every", "daily"}, {"sms", true}}},
      {"payouts", {{{"amount", 7000}, {"to", "M-Pesa 0712 000 001"}, {"status", "paid"}, {"reference", "QX12AB"}},
                   {{"amount", 5000}, {"to", "M-Pesa 0712 000 001"}, {"status", "sending"}}}},
      {"upatu", {{"title", "Mchezo wa Familia"}, {"amount", 10000}, {"every", "weekly"}, {"round", 2},
                 {"my_autopay", true},
                 {"order", {{{"user_id", "z"}, {"name", "Zawadi"}, {"round", 1}, {"date", "2026-03-05"}, {"done", true}},
                            {{"user_id", "me"}, {"name", "Neema"}, {"round", 2}, {"date", "2026-03-12"}, {"started", true}},
                            {{"user_id", "b"}, {"name", "Baraka"}, {"round", 3}, {"date", "2026-03-19"}}}}}}}}));
  auto* sheet = new QWidget;
  sheet->setAutoFillBackground(true);
  // The width is capped at 560, so the wide layout gives 560 and the narrow one keeps its 420.
  sheet->resize(qMin(size.width(), 560), 900);
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(16, 16, 16, 16);
  column->addWidget(new MichangoToolsSection(sheet, core, QStringLiteral("mg1"), sheet));
  column->addStretch();
  return sheet;
}

// Stands in for a photo picker and finishes at once with no choice, so the background screen can
// be built without a dialog.
QCoro::Task<std::optional<QString>> pickNothing() { co_return std::nullopt; }

// Returns 1 on failure and 0 on success, so the caller can add the results up. No format is passed
// to save, which therefore goes by the .png ending.
int saveShot(const QImage& image, const QString& folder, const QString& name) {
  const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
  if (!image.save(path)) {
    std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    return 1;
  }
  std::printf("%s\n", qPrintable(path));
  return 0;
}

// Takes ownership of the sheet and deletes it, so callers must pass a widget without a parent and
// not touch it afterwards. The wait lets layouts and image decodes finish before the grab.
QImage grabSheet(QWidget* sheet) {
  sheet->show();
  settle();
  const QImage image = sheet->grab().toImage();
  delete sheet;
  return image;
}

int drawAll(QApplication& app, const QString& folder, const QString& photo) {
  const Layout layouts[] = {{"wide", {1100, 760}}, {"narrow", {420, 760}}};
  int failures = 0;
  for (const char* theme : {"light", "dark"}) {
    // Theme and language are set before any widget of this round is built. They change together,
    // light with English and dark with Swahili, which shows both languages without doubling the
    // pictures.
    appTheme().setValue(QString::fromLatin1(theme));
    appLanguage().setValue(QString::fromLatin1(theme) == QLatin1String("light") ? "en" : "sw");
    zvTheme(app);
    for (const Layout& layout : layouts) {
      const QString prefix = QStringLiteral("%1-%2-").arg(theme, layout.name);
      // Adds the theme and layout to the name, as in light-wide-controls.png. A failed write is
      // counted and the run goes on, so one bad file does not cost the other pictures.
      auto shot = [&](const char* name, const QImage& image) {
        failures += saveShot(image, folder, prefix + QString::fromLatin1(name));
      };
      shot("controls", grabSheet(controlsSheet(layout.size)));
      shot("window", overPage(layout.size, [](QWidget* page) {
             auto* body = new QLabel(zv::tr("Any view can be the body of a window. This one is a plain label "
                                            "that wraps over several lines.",
                                            "Mwonekano wowote unaweza kuwa ndani ya dirisha. Huu ni maandishi "
                                            "ya kawaida yanayojipanga kwa mistari kadhaa."));
             body->setWordWrap(true);
             body->setTextFormat(Qt::PlainText);
             return showZvWindow(page, zv::tr("About this chat", "Kuhusu chat hii"), icons::info, Zv::avatar(2), body);
           }));
      shot("confirm-danger", overPage(layout.size, [](QWidget* page) {
             return zvConfirm(page, icons::trash, zv::tr("Delete this chat?", "Futa chat hii?"),
                              zv::tr("Its messages go from this device. The others keep their copy.",
                                     "Ujumbe wake utaondoka kwenye kifaa hiki. Wengine wanabaki na nakala yao."),
                              zv::tr("Delete", "Futa"));
           }));
      shot("confirm", overPage(layout.size, [](QWidget* page) {
             return zvConfirm(page, icons::bell, zv::tr("Turn on alerts?", "Washa arifa?"),
                              zv::tr("You will hear about new messages.", "Utasikia kuhusu ujumbe mpya."),
                              zv::tr("Turn on", "Washa"), false);
           }));
      shot("prompt", overPage(layout.size, [](QWidget* page) {
             return zvPrompt(page, icons::pen, zv::tr("Rename group", "Badilisha jina la kikundi"),
                             zv::tr("Group name", "Jina la kikundi"), {.initial = QStringLiteral("Familia Moshi"), .max = 60});
           }));
      shot("actions", overPage(layout.size, [](QWidget* page) {
             // The menu's position is given in global coordinates, so the point inside the page is
             // converted first. The next shot passes empty options, which leaves out the position,
             // the header and the reactions.
             return showZvActions(page, messageActions(),
                                  {.at = page->mapToGlobal(QPoint(140, 120)), .header = actionHeader(),
                                   .reactionsMine = QString::fromUtf8("\U0001F602")});
           }));
      shot("actions-plain", overPage(layout.size, [](QWidget* page) {
             return showZvActions(page, messageActions().mid(0, 3), {});
           }));
      shot("wallpapers", grabSheet(wallpapers(layout.size, photo)));
      auto* background = new ChatBackgroundScreen(pickNothing);
      background->resize(layout.size.width(), 1180);  // tall enough for the whole page
      shot("background", grabSheet(background));
      shot("messages", grabSheet(messageList(layout.size)));
      shot("composer-assist", grabSheet(composerAssist(layout.size)));
      shot("michango-tools", grabSheet(michangoTools(layout.size)));
    }
  }
  return failures;
}

}  // namespace
}  // namespace zv

int main(int argc, char** argv) {
  // Has to come before QApplication, which picks its platform when it is built. The last argument,
  // 0, keeps a value that is already set, so the tool can still be run on a real screen.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // Checked after QApplication is built, because that removes the options Qt knows from argc and
  // argv. What is left is the tool's own arguments.
  if (argc < 2) {
    std::fprintf(stderr, "usage: zv_gallery <folder for the pictures>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "could not make %s\n", argv[1]);
    return 1;
  }
  zv::setAssetsRoot(QStringLiteral(ZV_GALLERY_ASSETS_DIR));
  zv::loadAppFonts(QStringLiteral(ZV_GALLERY_ASSETS_DIR));
  // Must outlive drawAll: the wallpapers load the sample photo from this folder, and the
  // destructor removes it.
  QTemporaryDir scratch;
  return zv::drawAll(app, folder, zv::samplePhoto(scratch)) == 0 ? 0 : 1;
}
