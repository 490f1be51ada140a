/*
 * Builds the column that shows the conversations of the current tab and keeps it matched to a
 * state object held by reference. A handler that changes this state first updates the widgets that
 * depend on it, then emits stateChanged. Redraws come in through sync(), which sets each part from
 * the state and picks one page of a stacked body: loading, chat list, empty text or call history.
 * The rows live in the list's model, which syncList() feeds with scope, open chat, chosen chats
 * and lead rows. Until the state is marked loaded, sync() ends at the loading page.
 */
#include "ui/home/chat_list_column.h"

#include "ui/home/calls_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "chat/drafts.h"
#include "base/lang.h"
#include "ui/account/account_parts.h"
#include "ui/home/chat_list_view.h"
#include "ui/kit/controls.h"
#include "ui/kit/layouts.h"
#include "ui/kit/frame.h"
#include "ui/kit/round_box.h"
#include "tools/folders.h"
#include "ui/tools/folder_screens.h"

namespace zv {
namespace {

constexpr int kChipGap = 8;

// The rounded field behind the search text and its magnifier.
class SearchField : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // The icon gets an area 40 px wide, the same as the left margin makeSearchBox() gives the layout
  // inside this field, so the text starts right of the magnifier. Change both together.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintRoundBox(p, QRectF(rect()), 14, Zv::surface2());
    paintIcon(p, QRectF(0, 0, 40, height()), icons::search, 14, Zv::dim());
  }
};

// The find-channels row standing above the empty text.
class FindChannelsTile : public ZvPressable {
 public:
  // The empty page hides the list and its lead rows with it, so the row is needed again as a
  // widget. It takes its height and its painting from the list's delegate, which keeps the two
  // alike.
  FindChannelsTile(Action action, QWidget* parent) : ZvPressable(std::move(action), parent) {
    setObjectName("zvFindChannels");
    setFixedHeight(ChatRowDelegate::kRowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    ChatRowDelegate::paintFindChannels(p, rect(), underMouse());
  }
};

// Plain text format makes the label show markup characters as they are; the default of QLabel
// would guess and might render them as rich text.
QLabel* plainLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

// Font and colour are set along with the text on each call, so a redraw also picks up a changed
// theme. HexArgb keeps the alpha of the colour, which a plain #RRGGBB name would drop.
void setMuted(QLabel* label, const QString& text) {
  label->setText(text);
  label->setFont(zvFont(14));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(Zv::muted().name(QColor::HexArgb)));
}

}  // namespace

// Makes every widget first, then connects the signals, and calls sync() last, because sync()
// touches nearly all of the widgets and the header gives most of their pointers no starting value.
ChatListColumn::ChatListColumn(std::shared_ptr<ChatCore> core, HomeShellState& state, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), state_(state) {
  setObjectName("zvChatListColumn");
  auto* column = flushColumn(this);

  // Others fill this slot through announcementSlot(). It starts hidden, and sync() shows it only
  // when its layout holds something, so a newly filled slot appears with the next sync().
  announcementSlot_ = new QWidget(this);
  announcementSlot_->setLayout(new QVBoxLayout);
  announcementSlot_->layout()->setContentsMargins(0, 0, 0, 0);
  announcementSlot_->hide();
  column->addWidget(announcementSlot_);
  column->addWidget(makeSearchBox());
  column->addWidget(makeSelectionBar());

  chips_ = new QWidget(this);
  chips_->setObjectName("zvFilterChips");
  auto* flow = new FlowLayout(chips_, kChipGap);
  flow->setContentsMargins(12, 4, 12, 8);
  // The lambda keeps only the pointer to the key, which is fine for string literals, as they live
  // as long as the program. A key built at run time would have to be copied.
  const auto chip = [this](const char* key) { return [this, key] { setFilter(QString::fromLatin1(key)); }; };
  all_ = new FilterChipZv(QString(), true, chip("all"), chips_);
  unread_ = new FilterChipZv(QString(), false, chip("unread"), chips_);
  favorites_ = new FilterChipZv(QString(), false, chip("fav"), chips_);
  for (FilterChipZv* fixed : {all_, unread_, favorites_}) flow->addWidget(fixed);
  column->addWidget(chips_);

  statusSlot_ = new QWidget(this);
  statusSlot_->setLayout(new QVBoxLayout);
  statusSlot_->layout()->setContentsMargins(0, 0, 0, 0);
  statusSlot_->hide();
  column->addWidget(statusSlot_);

  // A stacked widget shows the first page added to it, so the loading view is what stands here
  // until sync() chooses.
  body_ = new QStackedWidget(this);
  body_->addWidget(makeLoadingView());
  list_ = new ChatListView(core_, body_);
  list_->setObjectName("zvChatList");
  // The user id is read once, here, while the drafts are looked up each time a row is made.
  // Setting the source also reloads the model, which is why the rows count as made just below.
  list_->chats().setDraftSource([me = core_->userId()](const QString& id) { return chatDrafts(me).value(id); });
  rowsDay_ = QDate::currentDate();
  listLoaded_ = state_._loaded;  // the rows were just made from the engine
  body_->addWidget(list_);
  body_->addWidget(makeEmptyView());
  column->addWidget(body_, 1);  // the call history joins it when the calls tab first shows

  // In selection mode a tap or a long press only ticks the chat; outside it they open the chat or
  // its menu.
  connect(list_, &ChatListView::chatTapped, this, [this](const QString& id) {
    if (state_._selection)
      toggle(id);
    else
      emit chatTapped(id);
  });
  connect(list_, &ChatListView::chatMenuRequested, this, &ChatListColumn::chatMenuRequested);
  connect(list_, &ChatListView::chatLongPressed, this, [this](const QString& id) {
    if (state_._selection)
      toggle(id);
    else
      emit chatMenuRequested(id, QPoint());
  });
  connect(list_, &ChatListView::leadTapped, this, [this](LeadRow kind) {
    if (kind == LeadRow::FindChannels)
      emit startScreen(QStringLiteral("channels"));
    else
      flipArchived();
  });
  connect(&DraftSignals::instance(), &DraftSignals::changed, this,
          [this](const QString& id) { list_->chats().refresh({id}); });
  // The raised number changes the key that syncChips() compares, so the folder chips are made
  // again even if tab and filter stayed the same. The sync() also reads anew which chats the
  // chosen folder holds.
  connect(&Folders::changes(), &FolderChanges::changed, this, [this] {
    ++foldersVersion_;
    sync();
  });
  sync();
}

QWidget* ChatListColumn::makeSearchBox() {
  searchBox_ = new QWidget(this);
  auto* outer = new QVBoxLayout(searchBox_);
  outer->setContentsMargins(12, 4, 12, 8);
  auto* field = new SearchField(searchBox_);
  field->setFixedHeight(42);
  auto* row = new QHBoxLayout(field);
  row->setContentsMargins(40, 0, 12, 0);
  search_ = new QLineEdit(field);
  search_->setObjectName("zvChatSearch");
  noDraft(search_);
  search_->setFrame(false);
  // Without border and background of its own, the line edit lets the rounded box painted by
  // SearchField show through.
  search_->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; padding: 0; }"));
  row->addWidget(search_);
  outer->addWidget(field);
  // textEdited fires for typing only, not for setText(), so the text that syncSearch() writes back
  // does not come round to this handler again.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
    state_._search = text;
    if (state_._loaded) syncList();  // the loading view stays until the first load
    emit stateChanged();
  });
  return searchBox_;
}

// Starts hidden; syncSelectionBar() shows it while the state holds a selection. Cancel resets the
// selection to no value at all, which ends selection mode, whereas an empty set would keep it on.
QWidget* ChatListColumn::makeSelectionBar() {
  selectionBar_ = new QWidget(this);
  selectionBar_->setObjectName("zvSelectionBar");
  auto* row = new QHBoxLayout(selectionBar_);
  row->setContentsMargins(8, 0, 12, 4);
  cancelSelection_ = new ToolButton(icons::xmark, QString(), [this] {
    state_._selection.reset();
    sync();
    emit stateChanged();
  }, 18, std::nullopt, selectionBar_);
  selectedCount_ = new QLabel(selectionBar_);
  selectedCount_->setTextFormat(Qt::PlainText);
  selectedCount_->setFont(zvFont(15, QFont::Bold));
  cancelSelection_->setObjectName("zvSelectCancel");
  row->addWidget(cancelSelection_);
  row->addWidget(selectedCount_, 1);
  // The order matters: syncSelectionBar() gives out the tooltips by position, so a button added or
  // moved here needs the same change in its list of tips.
  const struct {
    const char* action;
    const char* name;
    ZvIcon icon;
    std::optional<QColor> color;
  } bulk[] = {{"archive", "zvSelectArchive", ZvIcon{0xf187}, std::nullopt},
              {"mute", "zvSelectMute", icons::bellSlash, std::nullopt},
              {"delete", "zvSelectDelete", icons::trash, Zv::bad()}};
  for (const auto& b : bulk) {
    const QString action = QString::fromLatin1(b.action);
    auto* button = new ToolButton(b.icon, QString(), [this, action] {
      // Nothing chosen: the buttons look the same but do nothing.
      if (state_._selection && !state_._selection->isEmpty()) emit selectAction(action);
    }, 17, b.color, selectionBar_);
    button->setObjectName(QString::fromLatin1(b.name));
    button->setProperty("action", action);
    bulkButtons_ << button;
    row->addWidget(button);
  }
  selectionBar_->hide();
  return selectionBar_;
}

// Holds both faces of the loading page, the spinner and the problem text with its link;
// syncLoading() shows one or the other. The stretches above and below keep them in the middle.
QWidget* ChatListColumn::makeLoadingView() {
  loading_ = new QWidget(this);
  auto* box = new QVBoxLayout(loading_);
  box->setContentsMargins(24, 24, 24, 24);
  box->setSpacing(8);
  box->addStretch(1);
  spinner_ = new ZvSpinner(40, 30, 3, loading_);
  spinner_->setObjectName("zvLoadingSpinner");
  box->addWidget(spinner_, 0, Qt::AlignHCenter);
  problem_ = plainLabel(loading_);
  problem_->setObjectName("zvLoadProblem");
  box->addWidget(problem_);
  tryAgain_ = new TextLink(loading_);
  tryAgain_->setObjectName("zvTryAgain");
  tryAgain_->setLink(zv::tr("Try again", "Jaribu tena"), [this] { emit tryAgain(); });
  box->addWidget(tryAgain_, 0, Qt::AlignHCenter);
  box->addStretch(1);
  return loading_;
}

// This page serves the chat tabs and the calls tab alike. Both syncList() and syncCalls()
// therefore set its text and the visibility of its find-channels tile before they show it.
QWidget* ChatListColumn::makeEmptyView() {
  empty_ = new QWidget(this);
  auto* box = new QVBoxLayout(empty_);
  box->setContentsMargins(0, 24, 0, 24);
  box->setSpacing(0);
  box->addStretch(1);
  emptyFindChannels_ = new FindChannelsTile([this] { emit startScreen(QStringLiteral("channels")); }, empty_);
  box->addWidget(emptyFindChannels_);
  box->addSpacing(40);
  emptyText_ = plainLabel(empty_);
  emptyText_->setObjectName("zvEmptyList");
  box->addWidget(emptyText_);
  box->addStretch(1);
  return empty_;
}

ChatListView* ChatListColumn::listView() const { return list_; }

int ChatListColumn::rowsInSight() const {
  const int height = body_->height();
  return height > 0 ? height / ChatRowDelegate::kRowHeight + 1 : 0;
}

// Any page other than the loading and the empty one counts as List, so a call history with entries
// gives List too, and one without entries gives Empty.
ChatListColumn::Showing ChatListColumn::showing() const {
  if (body_->currentWidget() == loading_) return Showing::Loading;
  return body_->currentWidget() == empty_ ? Showing::Empty : Showing::List;
}

bool ChatListColumn::phone() const { return window()->width() <= kNarrowMax; }

// The order counts: the bars are set for every tab, then an unloaded state ends the work, then the
// calls tab takes the body if it is current, and only otherwise is the chat list laid out.
void ChatListColumn::sync() {
  // Only the calls tab goes without them; the me tab, kept when the window widens, keeps them.
  const bool callsTab = state_._tab == u"calls";
  searchBox_->setVisible(!callsTab);
  chips_->setVisible(!callsTab);
  statusSlot_->setVisible(state_._tab == u"chats" && statusSlot_->layout()->count() > 0);
  announcementSlot_->setVisible(!callsTab && announcementSlot_->layout()->count() > 0);
  syncSearch();
  syncSelectionBar();
  syncChips();
  if (!state_._loaded) {
    // Forgetting the load here makes the next loaded sync() read the whole list again.
    listLoaded_ = false;
    syncLoading();
    return;
  }
  if (!listLoaded_) {  // the first load (or a later one) brought the whole list
    listLoaded_ = true;
    list_->chats().reload();
  }
  if (syncCalls({})) return;
  // This cannot go round in circles: syncList() reports a change only when it closes the archived
  // view, and after that _showArchived is false.
  if (syncList()) emit stateChanged();
}

// Gives true when the calls tab owns the body, which tells the caller to leave the chat list
// alone. callsShown_ remembers whether the previous pass showed the tab: coming in reloads the
// history, staying only refreshes it for the given chats. Leaving clears the flag.
bool ChatListColumn::syncCalls(const QSet<QString>& chats) {
  if (state_._tab != u"calls") {
    callsShown_ = false;
    return false;
  }
  if (!calls_) {
    calls_ = new CallsView(core_, body_);
    body_->addWidget(calls_);
  }
  // The history is read again only while the tab shows it.
  if (callsShown_)
    calls_->calls().refresh(chats);
  else
    calls_->calls().reload();
  callsShown_ = true;
  if (calls_->calls().rowCount() == 0) {
    emptyFindChannels_->setVisible(false);
    setMuted(emptyText_, emptyListText(state_._tab, QString(), QStringLiteral("all")));
    body_->setCurrentWidget(empty_);
  } else {
    body_->setCurrentWidget(calls_);
  }
  return true;
}

// The model is refreshed on the calls tab and before the first load as well, so its rows are not
// left behind. syncList() follows because the change may have emptied the list or altered the
// archived count.
void ChatListColumn::chatsChanged(const QSet<QString>& ids) {
  list_->chats().refresh(ids);
  if (state_._loaded && syncCalls(ids)) return;
  if (state_._loaded && syncList()) emit stateChanged();
}

void ChatListColumn::syncSearch() {
  // Setting the text moves the cursor to the end. While the user types, the state already equals
  // the field, so this is skipped and the cursor stays put.
  if (search_->text() != state_._search) search_->setText(state_._search);
  const QString hint = zv::tr("Search chats...", "Tafuta chat...");
  if (search_->placeholderText() != hint) search_->setPlaceholderText(hint);
  const QFont font = zvFont(phone() ? 16 : 14.5);
  if (search_->font() != font) search_->setFont(font);
}

// Needs both a selection and a tab that has a chat type. On other tabs the bar hides but the
// selection stays in the state, so it is there again on return.
void ChatListColumn::syncSelectionBar() {
  const bool on = state_._selection.has_value() && !typeOfTab(state_._tab).isEmpty();
  selectionBar_->setVisible(on);
  if (!on) return;
  const QString count = QString::number(state_._selection->size());
  selectedCount_->setText(zv::tr(count + " selected", "Umechagua " + count));
  cancelSelection_->setToolTip(zv::tr("Cancel", "Ghairi"));
  cancelSelection_->setAccessibleName(cancelSelection_->toolTip());
  const QString tips[] = {zv::tr("Archive", "Hifadhi"), zv::tr("Mute", "Zima sauti"), zv::tr("Delete", "Futa")};
  for (int i = 0; i < bulkButtons_.size(); ++i) {
    bulkButtons_[i]->setToolTip(tips[i]);
    bulkButtons_[i]->setAccessibleName(tips[i]);
  }
}

void ChatListColumn::syncChips() {
  const QString key = Folders::keyOrAll(state_.filterOf(state_._tab));
  const struct {
    FilterChipZv* chip;
    const char* key;
    QString label;
  } fixed[] = {{all_, "all", zv::tr("All", "Zote")},
               {unread_, "unread", zv::tr("Unread", "Hazijasomwa")},
               {favorites_, "fav", zv::tr("Favorites", "Vipendwa")}};
  for (const auto& f : fixed) {
    f.chip->setSelected(key == QLatin1String(f.key));
    if (f.chip->text() != f.label) {
      f.chip->setText(f.label);
      // The new label may need another width, so the layout is told to measure the chip again.
      f.chip->updateGeometry();
    }
  }
  // Folder chips only on the chats and groups tabs; made again only when what they show changes.
  const bool withFolders = state_._tab == u"chats" || state_._tab == u"groups";
  // Joins all that the chips depend on, such as "chats|all|2|" and the language. Tabs without
  // folder chips give an empty string, which is also the starting value, so a first sync there has
  // nothing to do.
  const QString made = withFolders ? state_._tab + QLatin1Char('|') + key + QLatin1Char('|') +
                                         QString::number(foldersVersion_) + QLatin1Char('|') + appLanguage().value()
                                   : QString();
  if (made == folderChipsFor_) return;
  folderChipsFor_ = made;
  qDeleteAll(folderChips_);
  folderChips_.clear();
  if (!withFolders) return;
  folderChips_ = folderChips(this, core_, key, [this](QString picked) { setFilter(picked); });
  for (QWidget* chip : folderChips_) {
    chip->setParent(chips_);
    chips_->layout()->addWidget(chip);
    // A widget given a new parent is hidden by Qt, so each chip has to be shown again.
    chip->show();
  }
}

void ChatListColumn::syncLoading() {
  body_->setCurrentWidget(loading_);
  const bool problem = !state_._problemText.isEmpty();
  spinner_->setVisible(!problem);
  problem_->setVisible(problem);
  tryAgain_->setVisible(problem);
  if (!problem) return;
  setMuted(problem_, state_._problemText);
  const QString label = zv::tr("Try again", "Jaribu tena");
  if (tryAgain_->text() != label) tryAgain_->setLink(label, [this] { emit tryAgain(); });
}

// Sets the model up from the state and then picks the page. The scope goes in before chatCount()
// is read, since the choice between list and empty page depends on the filtered rows.
bool ChatListColumn::syncList() {
  const QString tab = state_._tab;
  const QString key = Folders::keyOrAll(state_.filterOf(tab));
  const int archived = archivedCountOf(*core_, tab);
  bool changed = false;
  if (state_._showArchived && archived == 0) {
    state_._showArchived = false;  // the archived view closes once its last chat leaves
    changed = true;
  }
  ChatListScope scope{tab, key, state_._search, state_._showArchived, std::nullopt};
  if (Folders::isKey(key)) {
    const FolderPtr folder = Folders::byKey(key);
    // A folder that is not found gives an empty set, which lets no chat through; leaving the value
    // unset would mean no folder limit and show them all.
    scope.only = folder ? Folders::chatIdsIn(folder->id) : QSet<QString>();
  }
  ChatListModel& chats = list_->chats();
  if (rowsDay_ != QDate::currentDate()) {  // the times of the rows read differently on a new day
    rowsDay_ = QDate::currentDate();
    chats.reload();
  }
  chats.setScope(std::move(scope));
  // A narrow window marks no chat as open, so no row gets the highlight there.
  chats.setOpenId(phone() ? QString() : state_._openId);
  chats.setChosen(state_._selection);

  const bool searching = !searchNeedle(state_._search).isEmpty();
  const bool findChannels = showsFindChannels(tab, state_._search, key, state_._selection.has_value());
  std::vector<Lead> leads;
  // The archived view has just the way back. Otherwise find-channels stands above the archived
  // row, and a search hides the archived row.
  if (state_._showArchived) {
    leads.push_back({LeadRow::BackToChats});
  } else {
    if (findChannels) leads.push_back({LeadRow::FindChannels});
    if (archived > 0 && !searching) leads.push_back({LeadRow::Archived, archived});
  }
  chats.setLeads(std::move(leads));

  if (chats.chatCount() == 0 && archived == 0) {
    emptyFindChannels_->setVisible(findChannels);
    setMuted(emptyText_, emptyListText(tab, state_._search, key));
    body_->setCurrentWidget(empty_);
  } else {
    body_->setCurrentWidget(list_);
  }
  return changed;
}

// The filter is stored under the current tab, so each tab keeps its own choice.
void ChatListColumn::setFilter(const QString& key) {
  state_._filterOf.insert(state_._tab, key);
  sync();
  emit stateChanged();
}

// Removing fails when the id was not chosen, and then it is added. Taking out the last chat leaves
// an empty set, so the bar stays and reads 0.
void ChatListColumn::toggle(const QString& id) {
  if (!state_._selection) return;
  if (!state_._selection->remove(id)) state_._selection->insert(id);
  list_->chats().setChosen(state_._selection);
  syncSelectionBar();
  emit stateChanged();
}

// Serves both the archived row and the way back. The result of syncList() can be ignored, as
// stateChanged is emitted in either case.
void ChatListColumn::flipArchived() {
  state_._showArchived = !state_._showArchived;
  syncList();
  emit stateChanged();
}

}  // namespace zv
