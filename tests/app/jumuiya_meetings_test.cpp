// A community's attendance lists: the CSV bytes and file name, the meeting day, the present ids, and the
// meetings and take screens with the export's save flow, against the fake server.
#include <QAbstractButton>
#include <QCalendarWidget>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>

#include "base/app_time.h"
#include "chat_fixture.h"
#include "community/jumuiya.h"
#include "community/jumuiya_meetings.h"
#include "field_limit.h"
#include "net/host_bridge.h"
#include "jumuiya_actions.h"
#include "base/lang.h"
#include "ui/community/jumuiya_home.h"
#include "ui/community/jumuiya_meetings.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "world.h"

namespace zv {
namespace {

// ---- The file and its pieces

TEST(JumuiyaMeetingsCsv, BytesInBothLanguages) {
  // Each member brings its own difficulty: a name that starts like a formula, a title with quotes,
  // and a third with an unknown role, no joining date and a count given as text. The unknown role
  // is written as "Member".
  const Json reply = Json::parse(R"j({"my_role": "owner", "meetings": 3, "members": [
    {"id": "u1", "name": "=HYPERLINK(\"x\")", "role": "owner", "joined": "2024-01-05T10:00:00Z", "attended": 3},
    {"id": "u2", "name": "Baraka", "title": "Mzee \"Katibu\"", "role": "leader", "joined": "2024-02-01", "attended": 2},
    {"id": "u3", "name": "Neema", "role": "admin", "attended": "1"}]})j");
  struct Case {
    const char* language;
    QByteArray bytes;
  };
  // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding.
  const QByteArray bom("\xEF\xBB\xBF");
  // Quotes inside a field are doubled, so the title Mzee "Katibu" ends in three quotes: two for
  // its own and one that closes the field. Lines are parted by CR LF with none after the last, and
  // the total of meetings is repeated on every member's line.
  const std::vector<Case> cases = {
      {"en", bom + "\"Name\",\"Member title\",\"Role\",\"Joined\",\"Attended\",\"Meetings\"\r\n"
                   "\"'=HYPERLINK(\"\"x\"\")\",\"\",\"Started this community\",\"2024-01-05T10:00:00Z\",\"3\",\"3\"\r\n"
                   "\"Baraka\",\"Mzee \"\"Katibu\"\"\",\"Leader\",\"2024-02-01\",\"2\",\"3\"\r\n"
                   "\"Neema\",\"\",\"Member\",\"\",\"1\",\"3\""},
      {"sw", bom + "\"Jina\",\"Cheo\",\"Nafasi\",\"Alijiunga\",\"Alihudhuria\",\"Mikutano\"\r\n"
                   "\"'=HYPERLINK(\"\"x\"\")\",\"\",\"Ameanzisha jumuiya hii\",\"2024-01-05T10:00:00Z\",\"3\",\"3\"\r\n"
                   "\"Baraka\",\"Mzee \"\"Katibu\"\"\",\"Kiongozi\",\"2024-02-01\",\"2\",\"3\"\r\n"
                   "\"Neema\",\"\",\"Mwanachama\",\"\",\"1\",\"3\""},
  };
  for (const Case& c : cases) {
    // The headings and the role names follow the language; the joining dates are copied as they
    // came.
    appLanguage().setValue(c.language);
    EXPECT_EQ(jumuiyaAttendanceCsv(reply), c.bytes) << c.language;
    // No members: the header alone, with no line end after it.
    const QByteArray header = c.bytes.left(c.bytes.indexOf("\r\n"));
    EXPECT_EQ(jumuiyaAttendanceCsv(Json{{"meetings", 0}, {"members", Json::array()}}), header) << c.language;
    // A reply without any keys gives the same result as an empty member list.
    EXPECT_EQ(jumuiyaAttendanceCsv(Json::object()), header) << c.language;
  }
  appLanguage().setValue("sw");
}

TEST(JumuiyaMeetingsCsv, FieldQuotingAndTheApostropheRule) {
  const Json values = Json::parse(R"([null, "", "plain", "=1+1", "+255", "-x", "@me", "\tTab", "\rCR", " =no",
                                      "a \"b\" c", 7, -5, 2.5, "a,b\r\nc"])");
  // Matches the values above one by one. A first character of =, +, -, @, tab or CR gets an
  // apostrophe, because spreadsheet programs may read such a field as a formula. The rule works on
  // the text, so the number -5 gets one too, while " =no" starts with a space and does not.
  const QStringList expected = {"\"\"",         "\"\"",         "\"plain\"",      "\"'=1+1\"", "\"'+255\"",
                                "\"'-x\"",      "\"'@me\"",     "\"'\tTab\"",     "\"'\rCR\"", "\" =no\"",
                                "\"a \"\"b\"\" c\"", "\"7\"",   "\"'-5\"",        "\"2.5\"",   "\"a,b\r\nc\""};
  // Checked first, because the loop uses one index for both lists.
  ASSERT_EQ(values.size(), std::size_t(expected.size()));
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(jumuiyaCsvField(&values[i]), expected[int(i)]) << i;
  // A null pointer gives the same empty field as a JSON null.
  EXPECT_EQ(jumuiyaCsvField(static_cast<const Json*>(nullptr)), "\"\"");
}

TEST(JumuiyaMeetingsCsv, SuggestedFileNames) {
  const QString sixty(60, u'a');
  const QString bold = QString::fromUcs4(U"\U0001D400");  // a letter outside the first plane: two units
  struct Case {
    QString name, file;
  };
  // Letters and digits of any script, spaces, "_" and "-" stay, and other characters are dropped
  // without a replacement. So "Mt." becomes "Mt", and the dropped dash leaves two spaces behind.
  // The ends are trimmed, the rest is cut to 40 units, and a name with nothing left becomes
  // "Jumuiya". In the last case, 38 letters and a two-unit letter fill the 40 exactly.
  const std::vector<Case> cases = {
      {"Sinza Mori", "Sinza Mori.csv"},
      {"!!! ... ???", "Jumuiya.csv"},
      {"", "Jumuiya.csv"},
      {"   ", "Jumuiya.csv"},
      {sixty, QString(40, u'a') + ".csv"},
      {"Kwaya ya Mt. Yosefu (2024/25)", "Kwaya ya Mt Yosefu 202425.csv"},
      {"  Umoja_wa-Vijana  ", "Umoja_wa-Vijana.csv"},
      {QString::fromUtf8("Kanisa 聖母 — Dar ٢٠٢٤ 🙏"), QString::fromUtf8("Kanisa 聖母  Dar ٢٠٢٤.csv")},
      {QString::fromUtf8("جمعية النور"), QString::fromUtf8("جمعية النور.csv")},
      {"Tab\there", "Tabhere.csv"},
      // The cut never splits a surrogate pair: 39 letters and a two-unit letter keep only the 39.
      {QString(39, u'b') + bold + "cc", QString(39, u'b') + ".csv"},
      {QString(38, u'b') + bold + "cc", QString(38, u'b') + bold + ".csv"},
  };
  for (const Case& c : cases) EXPECT_EQ(jumuiyaCsvName(c.name), c.file) << c.name.toStdString();
}

TEST(JumuiyaMeetingsCsv, DaysPresentIdsAndRowLines) {
  struct DayCase {
    const char* text;
    std::optional<QDate> day;
  };
  // Only the date at the start is read; the time and the zone are ignored. 22:30 UTC on 7 March
  // stays 7 March, though it is already the 8th in East Africa. Text that does not start with a
  // real date, such as one with month 13, gives no day.
  const std::vector<DayCase> days = {
      {"2024-03-07", QDate(2024, 3, 7)},
      {"2024-03-07T22:30:00Z", QDate(2024, 3, 7)},
      {"2024-03-07T22:30:00.123+03:00", QDate(2024, 3, 7)},
      {"2024-03-07 08:00:00", QDate(2024, 3, 7)},
      {"2000-01-01", QDate(2000, 1, 1)},
      {"07/03/2024", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"jana", std::nullopt},
      {"", std::nullopt},
  };
  for (const DayCase& c : days) EXPECT_EQ(jumuiyaMeetingDay(c.text), c.day) << c.text;
  EXPECT_EQ(jumuiyaDayText(QDate(2024, 3, 7)), "2024-03-07");
  EXPECT_EQ(jumuiyaDayText(QDate(2000, 12, 31)), "2000-12-31");

  const Json present = Json::parse(R"([7, "u1", 2.5, true, null, {"a": 1}, "u1", "7"])");
  // Every entry becomes text, and the first of equal ones keeps its place. The last "7" is dropped
  // because the number 7 has already given the same text.
  EXPECT_EQ(jumuiyaPresentIds(&present), QStringList({"7", "u1", "2.5", "true", "null", "{\"a\":1}"}));
  const Json notAList = Json::parse(R"({"u1": true})");
  // An object where a list is expected counts as nobody present, as does a missing value.
  EXPECT_TRUE(jumuiyaPresentIds(&notAList).isEmpty());
  EXPECT_TRUE(jumuiyaPresentIds(nullptr).isEmpty());

  struct LineCase {
    const char* language;
    Json meeting;
    const char* line;
  };
  // The day is shown even when it cannot be read as a date, as with "jana". One person takes the
  // singular and zero takes the plural; Swahili puts the noun before the number.
  const std::vector<LineCase> lines = {
      {"en", {{"held_on", "2024-03-07"}, {"present", 1}}, "2024-03-07 · 1 person"},
      {"en", {{"held_on", "2024-03-07"}, {"present", 0}}, "2024-03-07 · 0 people"},
      {"en", {{"held_on", "jana"}, {"present", 12}}, "jana · 12 people"},
      {"sw", {{"held_on", "2024-03-07"}, {"present", 1}}, "2024-03-07 · Mtu 1"},
      {"sw", {{"held_on", "2024-03-07"}, {"present", 0}}, "2024-03-07 · Watu 0"},
  };
  for (const LineCase& c : lines) {
    appLanguage().setValue(c.language);
    EXPECT_EQ(jumuiyaMeetingLine(c.meeting), c.line);
  }
  appLanguage().setValue("sw");
}

// ---- The tick list on its own

TEST(JumuiyaTickListInput, ArrowsSpaceAndClicksFlipTheRowAndANarrowerSearchKeepsTheRowInRange) {
  // The ticks are held here, outside the list. It asks the first callback whether an id is ticked
  // and reports each change to the second. flips records them in order, with + for a tick and -
  // for an untick.
  QSet<QString> ticked;
  QStringList flips;
  JumuiyaTickList list([&](const QString& id) { return ticked.contains(id); },
                       [&](const QString& id, bool on) {
                         flips << id + (on ? "+" : "-");
                         if (on) ticked.insert(id);
                         else ticked.remove(id);
                       });
  list.resize(320, 10);
  // The last entry is a plain string and not an object; it gets no row, so three are shown.
  list.setMembers(Json::array({Json{{"id", "a"}, {"name", "Amina"}}, Json{{"id", "b"}, {"name", "Baraka"}, {"title", "Katibu"}},
                               Json{{"id", "n"}, {"name", "Neema"}}, "not a member"}));
  ASSERT_EQ(list.shownCount(), 3);
  // The height follows the rows and not the 10 given to resize: 42 for a row with a name alone, 60
  // for Baraka's with his title.
  EXPECT_EQ(list.height(), 42 + 60 + 42);  // a title adds a line

  // Four presses are more than three rows need, so the current row ends on Neema whichever end of
  // the first row the count starts from.
  for (int i = 0; i < 4; ++i) QTest::keyClick(&list, Qt::Key_Down);  // stops at the last row
  QTest::keyClick(&list, Qt::Key_Space);
  EXPECT_EQ(flips, QStringList({"n+"}));
  // The row Space flips follows the list when a search leaves fewer rows.
  list.setSearch("  AMI ");
  // The search is trimmed and ignores case. One row is left, so the current row, which was the
  // third, has to move to the first, or Space would point past the end.
  ASSERT_EQ(list.names(), QStringList({"Amina"}));
  QTest::keyClick(&list, Qt::Key_Space);
  EXPECT_EQ(flips, QStringList({"n+", "a+"}));
  list.setSearch("katibu");  // only names are searched
  // With no rows left there is no current row, and the Space below must not report anything.
  EXPECT_EQ(list.shownCount(), 0);
  QTest::keyClick(&list, Qt::Key_Space);
  EXPECT_EQ(flips, QStringList({"n+", "a+"}));

  list.setSearch("");
  // Amina's row covers 0 to 41 and Baraka's 42 to 101, so a click at 72 falls in the middle of
  // his. The three rows end at 144, which puts the next click, at 200, below them.
  QTest::mouseClick(&list, Qt::LeftButton, {}, QPoint(100, 42 + 30));  // in Baraka's row
  QTest::mouseClick(&list, Qt::LeftButton, {}, QPoint(100, 200));      // under the rows
  EXPECT_EQ(flips, QStringList({"n+", "a+", "b+"}));
  // The click has made Baraka's row the current one, so Up goes to Amina, and Space takes away the
  // tick she got earlier.
  QTest::keyClick(&list, Qt::Key_Up);
  QTest::keyClick(&list, Qt::Key_Space);
  EXPECT_EQ(flips, QStringList({"n+", "a+", "b+", "a-"}));
  EXPECT_FALSE(list.flip("nobody"));
}

// ---- The screens against the fake server

// The save dialog, answered by the test; `onSave` runs just before the answer.
class MeetingFiles : public FileSelectionPlugin {
 public:
  QCoro::Task<QStringList> openFiles(QString, QStringList, bool) override { co_return QStringList(); }
  QCoro::Task<std::optional<QString>> saveFile(QString, QString suggestedName) override {
    // Counts the times the dialog was asked for, cancelled ones included.
    ++saves;
    suggested = suggestedName;
    if (onSave) onSave();
    const std::optional<QString> place = savePlace;
    co_return place;
  }
  // Where the user chooses to save; without a value the dialog counts as cancelled.
  std::optional<QString> savePlace;
  std::function<void()> onSave;
  QString suggested;
  int saves = 0;
};

// The save flow runs as in the app, except that the file dialog behind the host bridge is replaced
// by files_, which lets a test choose the place or cancel.
class JumuiyaMeetings : public test::ChatFixture {
 protected:
  void SetUp() override {
    appLanguage().setValue("en");
    ChatFixture::SetUp();
    plugins_.registerPlugin(FileSelectionPlugin::kName, files_);
    // The bridge is given plain pointers to members of this fixture, so TearDown has to clear them
    // before the fixture is destroyed.
    setHostBridge(&messenger_, &plugins_);
    navigator_.resize(600, 900);
    navigator_.show();
    navigator_.open(new ZvPage);
    // Amina owns it, Baraka leads as its secretary, Neema is a member.
    server_.withWorld([&](dev::World& world) {
      dev::Community& street = dev::addCommunity(world, amina().id.toStdString(), "Sinza Mori", "street", "", "SINZA1");
      dev::joinCommunity(world, street, baraka().id.toStdString());
      dev::joinCommunity(world, street, neema().id.toStdString());
      street.leaders[baraka().id.toStdString()] = "Katibu";
      id_ = street.id;
    });
    ASSERT_TRUE(folder_.isValid());
  }
  void TearDown() override {
    ZvLayer::closeAll(&navigator_);
    setHostBridge(nullptr, nullptr);
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  dev::Community& community(dev::World& world) { return dev::communitiesOf(world).communities.at(id_); }
  // Gives a copy, so a test can compare it later or put it back after changing the world.
  std::vector<dev::CommunityMeeting> stored() {
    return server_.withWorld([&](dev::World& world) { return community(world).meetings; });
  }
  // Id and name are enough to open these screens; the name also becomes the suggested name of the
  // exported file.
  Json record() const { return Json{{"id", id_}, {"name", "Sinza Mori"}}; }
  // Uses the app's own clock, so that the expected day follows the same source as the screens.
  static QString today() { return jumuiyaDayText(appTime().wallNow().date()); }

  JumuiyaMeetingsScreen* openMeetings(test::Person& person) {
    auto* screen = new JumuiyaMeetingsScreen(person.core, record());
    navigator_.open(screen);
    // An error ends the wait too, because a plain member is refused and does not get a list. The
    // caller has to check which of the two came.
    EXPECT_TRUE(test::waitUntil([&] { return screen->meetings().has_value() || !screen->error().isEmpty(); }));
    return screen;
  }
  // Null when another page is on top, which the tests use to see that the form has closed.
  JumuiyaTakeScreen* topTake() { return qobject_cast<JumuiyaTakeScreen*>(navigator_.top()); }
  JumuiyaTakeScreen* waitTake() {
    JumuiyaTakeScreen* take = nullptr;
    EXPECT_TRUE(test::waitUntil([&] { return (take = topTake()) && (take->ready() || !take->error().isEmpty()); }));
    return take;
  }

  template <class T = QAbstractButton>
  static T* find(QWidget* in, const char* name) {
    return in->findChild<T*>(QString::fromLatin1(name));
  }
  // Joins the title and the second line of each row with " | ", so a whole list can be compared at
  // once.
  static QStringList rowTexts(QWidget* screen) {
    QStringList out;
    for (QWidget* row : screen->findChildren<QWidget*>("zvMeetingRow")) {
      auto* title = row->findChild<QLabel*>("zvJumuiyaRowTitle");
      auto* under = row->findChild<QLabel*>("zvJumuiyaRowSubtitle");
      out << (title ? title->text() : QString()) + " | " + (under ? under->text() : QString());
    }
    return out;
  }
  QString sayBar() {
    auto* bar = navigator_.window()->findChild<QLabel*>("zvSayBar");
    return bar && bar->isVisible() ? bar->text() : QString();
  }
  bool confirm() {
    QAbstractButton* yes = nullptr;
    if (!test::waitUntil([&] { return (yes = navigator_.window()->findChild<QAbstractButton*>("zvConfirmAction")); }))
      return false;
    yes->click();
    return true;
  }

  // These stand before navigator_, and members are destroyed in reverse order, so the screens go
  // away before the bridge's objects do.
  Messenger messenger_;
  PluginRegistry plugins_;
  std::shared_ptr<MeetingFiles> files_ = std::make_shared<MeetingFiles>();
  QTemporaryDir folder_;
  Navigator navigator_;
  long long id_ = 0;
};

TEST_F(JumuiyaMeetings, TheHomeOpensItAndAnEmptyListOffersOnlyTaking) {
  auto* home = new JumuiyaHomeScreen(amina().core, QString::number(id_));
  navigator_.open(home);
  ASSERT_TRUE(test::waitUntil([&] { return home->record().has_value(); }));
  // Goes through the home's button, so that the home is waiting for the page and can reload when
  // it closes.
  find(home, "zvJumuiyaAttendance")->click();
  JumuiyaMeetingsScreen* screen = nullptr;
  ASSERT_TRUE(test::waitUntil([&] {
    return (screen = qobject_cast<JumuiyaMeetingsScreen*>(navigator_.top())) && screen->meetings().has_value();
  }));
  EXPECT_NE(find<QWidget>(screen, "zvMeetingTake"), nullptr);
  EXPECT_EQ(find<QLabel>(screen, "zvMeetingNone")->text(), "None yet.");
  // Without a meeting there is nothing to export, so the download row is left out.
  EXPECT_EQ(find<QWidget>(screen, "zvMeetingDownload"), nullptr);
  // F5 reloads the list.
  const int shown = screen->loads();
  QTest::keyClick(screen, Qt::Key_F5);
  EXPECT_TRUE(test::waitUntil([&] { return screen->loads() == shown + 1; }));
  // Going back reloads the home.
  const int loads = home->loads();
  screen->finish();
  EXPECT_TRUE(test::waitUntil([&] { return home->loads() == loads + 1; }));
}

TEST_F(JumuiyaMeetings, TakingSavesNameDayAndTicksInOrderAndTheCountsFollow) {
  JumuiyaMeetingsScreen* screen = openMeetings(amina());
  find(screen, "zvMeetingTake")->click();
  JumuiyaTakeScreen* take = waitTake();
  ASSERT_TRUE(take && take->ready());
  EXPECT_EQ(find<QWidget>(take, "zvMeetingDelete"), nullptr) << "a new list has nothing to delete";
  EXPECT_EQ(test::lineLimit(take->nameField()), 60);
  // A new list starts on the current day.
  EXPECT_EQ(take->_dayText(), today());
  JumuiyaTickList* list = take->list();
  EXPECT_EQ(list->names(), QStringList({"Amina", "Baraka", "Neema"}));
  // Search is by name only: Baraka's title finds nobody.
  QTest::keyClicks(take->searchField(), " NEE ");
  EXPECT_EQ(list->names(), QStringList({"Neema"}));
  take->searchField()->setText("katibu");
  EXPECT_EQ(list->shownCount(), 0);
  take->searchField()->clear();
  // Ticks in the order given; an untick and a second tick move Baraka after Neema.
  for (const QString& id : {baraka().id, neema().id, baraka().id, baraka().id}) ASSERT_TRUE(list->flip(id));
  // Baraka is ticked, then Neema, then Baraka is unticked and ticked again. The untick removes him
  // and the new tick adds him at the end.
  EXPECT_EQ(take->present(), QStringList({neema().id, baraka().id}));
  EXPECT_EQ(take->countLabel()->text(), "2 present");
  // A click on a painted row flips it too.
  QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(30, 10));
  EXPECT_EQ(take->present(), QStringList({neema().id, baraka().id, amina().id}));
  // Takes back the tick from the click above, so that two people are saved.
  list->flip(amina().id);
  // No name: nothing is sent.
  take->nameField()->setText("   ");
  find(take, "zvMeetingSave")->click();
  EXPECT_EQ(take->error(), "Give it a name.");
  EXPECT_TRUE(stored().empty());
  take->nameField()->setText("  Mkutano wa Jumapili ");
  find(take, "zvMeetingSave")->click();
  // The form closes itself once the server has accepted the list.
  ASSERT_TRUE(test::waitUntil([&] { return topTake() == nullptr; }));
  EXPECT_EQ(sayBar(), "Attendance saved");
  const auto meetings = stored();
  ASSERT_EQ(meetings.size(), 1u);
  EXPECT_EQ(meetings[0].title, "Mkutano wa Jumapili");
  EXPECT_EQ(meetings[0].heldOn, today().toStdString());
  // The server keeps the order of the ticks, not the order of the member list.
  EXPECT_EQ(meetings[0].present, std::vector<std::string>({neema().id.toStdString(), baraka().id.toStdString()}));
  // The list reloads with the new row and the download row.
  ASSERT_TRUE(test::waitUntil([&] { return rowTexts(screen).size() == 1; }));
  EXPECT_EQ(rowTexts(screen), QStringList({"Mkutano wa Jumapili | " + today() + " · 2 people"}));
  EXPECT_EQ(find<QWidget>(screen, "zvMeetingNone"), nullptr);
  EXPECT_NE(find<QWidget>(screen, "zvMeetingDownload"), nullptr);
  // Members count from the lists: Baraka attended 1 of 1, and the home page says so to Neema.
  const Json members = test::wait(amina().core->api().post("jumuiya_members", Json{{"id", id_}}));
  EXPECT_EQ(members["meetings"], 1);
  // Index 1 is Baraka and index 0 is Amina, who was unticked before saving.
  EXPECT_EQ(members["members"][1]["attended"], 1);
  EXPECT_EQ(members["members"][0]["attended"], 0);
  const Json home = test::wait(neema().core->api().post("jumuiya_home", Json{{"id", id_}}));
  EXPECT_EQ(home["attended"], 1);
  EXPECT_EQ(home["meetings"], 1);
}

TEST_F(JumuiyaMeetings, EditingKeepsAFormerMemberAndAnUnreadableDaySavesAsToday) {
  server_.withWorld([&](dev::World& world) {
    // The ids in braces are the people present. "u-left" belongs to nobody in the community and
    // stands for someone who has left.
    dev::CommunityMeeting old{neema().id.toStdString(), "u-left"};
    old.title = "Harambee";
    // Not a date on purpose: the list shows it as it is, while the form has to fall back to today.
    old.heldOn = "jana";
    community(world).meetings.push_back(old);
    dev::CommunityMeeting empty;
    empty.title = "Kikao";
    empty.heldOn = "2024-05-01";
    community(world).meetings.push_back(empty);
  });
  JumuiyaMeetingsScreen* screen = openMeetings(baraka());
  // The server's order, as given.
  EXPECT_EQ(rowTexts(screen), QStringList({"Harambee | jana · 2 people", "Kikao | 2024-05-01 · 0 people"}));
  screen->findChildren<QAbstractButton*>("zvMeetingRow").front()->click();
  JumuiyaTakeScreen* take = waitTake();
  ASSERT_TRUE(take && take->ready());
  EXPECT_EQ(take->nameField()->text(), "Harambee");
  EXPECT_EQ(take->_dayText(), today());
  // The one who left has no row but is counted, and sent back.
  EXPECT_EQ(take->list()->shownCount(), 3);
  // The present ids come from the saved meeting and not from the visible rows. If the form built
  // them from its rows, saving would lose "u-left" without a word.
  EXPECT_EQ(take->present(), QStringList({neema().id, "u-left"}));
  EXPECT_EQ(take->countLabel()->text(), "2 present");
  take->list()->flip(amina().id);
  EXPECT_EQ(take->countLabel()->text(), "3 present");
  find(take, "zvMeetingSave")->click();
  ASSERT_TRUE(test::waitUntil([&] { return topTake() == nullptr; }));
  const auto meetings = stored();
  ASSERT_EQ(meetings.size(), 2u) << "an edit stays in place";
  // Saving wrote the day that the form showed, though nobody picked it, so "jana" is gone.
  EXPECT_EQ(meetings[0].heldOn, today().toStdString());
  // The two saved earlier keep their places, and Amina, ticked last, comes after them.
  EXPECT_EQ(meetings[0].present,
            std::vector<std::string>({neema().id.toStdString(), "u-left", amina().id.toStdString()}));
  ASSERT_TRUE(test::waitUntil([&] { return rowTexts(screen).contains("Harambee | " + today() + " · 3 people"); }));
}

TEST_F(JumuiyaMeetings, ThePickerRunsFrom2000ToTodayAndOpensOnTodayForALaterDay) {
  server_.withWorld([&](dev::World& world) {
    dev::CommunityMeeting later{amina().id.toStdString()};
    later.title = "Baadaye";
    // Far after any present day, with a time behind it. The form shows the date part alone.
    later.heldOn = "2999-01-01T10:00:00Z";
    community(world).meetings.push_back(later);
  });
  JumuiyaMeetingsScreen* screen = openMeetings(amina());
  screen->findChildren<QAbstractButton*>("zvMeetingRow").front()->click();
  JumuiyaTakeScreen* take = waitTake();
  ASSERT_TRUE(take && take->ready());
  EXPECT_EQ(take->_dayText(), "2999-01-01");
  EXPECT_EQ(find<QAbstractButton>(take, "zvMeetingDay")->text(), "2999-01-01");
  const QDate now = appTime().wallNow().date();
  struct Pick {
    std::optional<QDate> choose;  // none: the window is closed without a choice
    QDate day;
  };
  // The first round closes the calendar without a choice, so the day stays in 2999; the second
  // picks a real one. Their order matters, because the second changes the day for good.
  const std::vector<Pick> picks = {{std::nullopt, QDate(2999, 1, 1)}, {QDate(2024, 3, 7), QDate(2024, 3, 7)}};
  for (const Pick& pick : picks) {
    find(take, "zvMeetingDay")->click();
    QCalendarWidget* calendar = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (calendar = navigator_.window()->findChild<QCalendarWidget*>("zvMeetingCalendar")); }));
    EXPECT_EQ(calendar->minimumDate(), QDate(2000, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), now);
    // The calendar cannot select a day past its maximum, so for 2999 it opens on today. This holds
    // in both rounds, because the first leaves the day as it was.
    EXPECT_EQ(calendar->selectedDate(), take->day() > now ? now : take->day());
    if (pick.choose) {
      calendar->setSelectedDate(*pick.choose);
      // Selecting a day is not enough; it is taken over by this button.
      find(navigator_.window(), "zvMeetingCalendarDone")->click();
    } else {
      ZvLayer::closeAll(&navigator_);
    }
    // The old calendar has to be gone first, or the next round could find it in place of the new
    // one.
    ASSERT_TRUE(test::waitUntil([&] { return !navigator_.window()->findChild<QCalendarWidget*>("zvMeetingCalendar"); }));
    EXPECT_TRUE(test::waitUntil([&] { return take->day() == pick.day; })) << take->_dayText().toStdString();
  }
  EXPECT_EQ(find<QAbstractButton>(take, "zvMeetingDay")->text(), "2024-03-07");
  // Back without saving: nothing changes, and the list reloads all the same.
  const int loads = screen->loads();
  take->finish();
  ASSERT_TRUE(test::waitUntil([&] { return screen->loads() == loads + 1 && screen->meetings().has_value(); }));
  // The later day was replaced in the form only; what the server holds is untouched, time
  // included.
  EXPECT_EQ(stored().front().heldOn, "2999-01-01T10:00:00Z");
}

TEST_F(JumuiyaMeetings, DeletingAsksFirstAndFailuresShowInRed) {
  server_.withWorld([&](dev::World& world) {
    dev::CommunityMeeting one{baraka().id.toStdString()};
    one.title = "Kikao cha kamati";
    one.heldOn = "2024-05-01";
    community(world).meetings.push_back(one);
  });
  JumuiyaMeetingsScreen* screen = openMeetings(amina());
  screen->findChildren<QAbstractButton*>("zvMeetingRow").front()->click();
  JumuiyaTakeScreen* take = waitTake();
  ASSERT_TRUE(take && take->ready());
  // Someone else deletes it meanwhile: saving shows the server's word and keeps the form.
  const auto gone = stored();
  server_.withWorld([&](dev::World& world) { community(world).meetings.clear(); });
  take->list()->flip(neema().id);
  find(take, "zvMeetingSave")->click();
  // Waits until the form is idle as well, since it is used again below.
  ASSERT_TRUE(test::waitUntil([&] { return !take->error().isEmpty() && !take->busy(); }));
  EXPECT_EQ(take->error(), "This list is not there any more.");
  EXPECT_TRUE(find<QLabel>(take, "zvJumuiyaError")->isVisible());
  // The ticks survive the failed save, with the one made just before it.
  EXPECT_EQ(take->present(), QStringList({baraka().id, neema().id}));
  EXPECT_EQ(topTake(), take);
  // Back again, the delete asks, then removes it and closes.
  server_.withWorld([&](dev::World& world) { community(world).meetings = gone; });
  // The copy put back is the same meeting, so the form that is still open can delete it.
  find(take, "zvMeetingDelete")->click();
  ASSERT_TRUE(confirm());
  ASSERT_TRUE(test::waitUntil([&] { return topTake() == nullptr; }));
  EXPECT_TRUE(stored().empty());
  ASSERT_TRUE(test::waitUntil([&] { return find<QWidget>(screen, "zvMeetingNone") != nullptr; }));
}

TEST_F(JumuiyaMeetings, AMemberIsRefusedAndTheErrorReplacesTheForm) {
  // The helper returns here because of the error and not because of a list.
  JumuiyaMeetingsScreen* screen = openMeetings(neema());
  EXPECT_FALSE(screen->meetings().has_value());
  EXPECT_EQ(screen->error(), "Only the community's leaders can do this.");
  EXPECT_EQ(find<QLabel>(screen, "zvJumuiyaError")->text(), screen->error());
  EXPECT_EQ(find<QWidget>(screen, "zvMeetingTake"), nullptr);
  // The refused list page has no button that leads here, so the form is opened directly to see how
  // it takes the same refusal.
  auto* take = new JumuiyaTakeScreen(neema().core, record());
  navigator_.open(take);
  ASSERT_TRUE(test::waitUntil([&] { return !take->error().isEmpty(); }));
  EXPECT_FALSE(take->ready());
  // The button exists but stays hidden, because the form was never filled.
  EXPECT_FALSE(take->saveButton()->isVisible());
  // The server keeps the lists to the leaders: saving and deleting are refused too.
  const Json save{{"id", id_}, {"meeting", ""}, {"title", "X"}, {"held_on", "2024-01-01"}, {"present", Json::array()}};
  EXPECT_TRUE(test::failureOf<ApiException>(neema().core->api().post("jumuiya_meeting_save", save)).has_value());
  EXPECT_TRUE(stored().empty());
}

TEST_F(JumuiyaMeetings, TheExportSavesThroughTheDialogAndAFailedWriteLeavesTheOldFile) {
  // One meeting is needed for the download row to appear at all.
  server_.withWorld([&](dev::World& world) {
    dev::CommunityMeeting one{baraka().id.toStdString()};
    one.title = "Kikao";
    one.heldOn = "2024-05-01";
    community(world).meetings.push_back(one);
  });
  JumuiyaMeetingsScreen* screen = openMeetings(amina());
  const QString place = folder_.filePath("rekodi.csv");
  const auto download = [&] {
    // The count has to grow by exactly one although the row is clicked twice, which shows that the
    // second click opened no dialog.
    const int saves = files_->saves;
    find(screen, "zvMeetingDownload")->click();
    EXPECT_TRUE(screen->exporting());
    find(screen, "zvMeetingDownload")->click();  // inert while the first runs
    EXPECT_TRUE(test::waitUntil([&] { return !screen->exporting(); }));
    EXPECT_EQ(files_->saves, saves + 1);
  };
  // Cancelled: nothing written, nothing said.
  download();
  EXPECT_EQ(files_->suggested, "Sinza Mori.csv");
  EXPECT_FALSE(QFile::exists(place));
  EXPECT_EQ(sayBar(), "");
  // Saved: the records of the members' reply.
  files_->savePlace = place;
  download();
  EXPECT_EQ(sayBar(), "Records saved");
  QFile file(place);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray saved = file.readAll();
  // Closed so that the same QFile can be opened again after the failed write.
  file.close();
  const Json members = test::wait(amina().core->api().post("jumuiya_members", Json{{"id", id_}}));
  // The expected bytes are made from a fresh members' reply, so the file is compared as a whole,
  // byte order mark included.
  EXPECT_EQ(saved, jumuiyaAttendanceCsv(members));
  EXPECT_TRUE(saved.contains("\"Baraka\",\"Katibu\",\"Leader\","));
  // The end of Baraka's line, with 1 attended of 1, followed directly by the start of Neema's.
  EXPECT_TRUE(saved.contains(",\"1\",\"1\"\r\n\"Neema\",\"\",\"Member\","));
  // Neema is the last member and was at none of the one meeting, and no line end follows her.
  EXPECT_TRUE(saved.endsWith(",\"0\",\"1\""));
  // A write that fails (files may not grow past 16 bytes): the old file stays whole, no half file.
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write itself fails and the app has to deal with it.
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  // The limit holds for the whole process, so it is lowered only when the dialog is answered, just
  // before the file is written. The hard limit is kept, because a process without privileges could
  // not raise it again.
  files_->onSave = [&before] {
    const struct rlimit tight {16, before.rlim_max};
    setrlimit(RLIMIT_FSIZE, &tight);
  };
  download();
  // Put back before anything else is checked, so that later writes in this process are not cut
  // short.
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldSignal);
  files_->onSave = nullptr;
  EXPECT_EQ(sayBar(), "The file could not be saved.");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), saved);
  // The folder holds the old file and nothing else, so the failed write left no temporary file
  // behind.
  EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files), QStringList({"rekodi.csv"}));
  // A refused request shows the server's word and opens no dialog: Baraka stops leading meanwhile.
  screen = openMeetings(baraka());
  // Baraka was still a leader when the list loaded, so the download row is there to click; the
  // refusal comes with the request for the members.
  server_.withWorld([&](dev::World& world) { community(world).leaders.erase(baraka().id.toStdString()); });
  const int saves = files_->saves;
  find(screen, "zvMeetingDownload")->click();
  ASSERT_TRUE(test::waitUntil([&] { return !screen->exporting(); }));
  // The data is fetched before the dialog opens, so a refusal means that the user is not asked for
  // a place.
  EXPECT_EQ(files_->saves, saves);
  EXPECT_EQ(sayBar(), "Only the community's leaders can do this.");
}

}  // namespace
}  // namespace zv
