/*
 * Lets the user sort chats into private folders: a row of folder chips, a page with the folders,
 * an editor for a folder's name and chats, and a window that ticks the folders of one chat. The
 * ways to make or change a folder lead through openFolderEdit. The Folders store is the shared
 * state: screens read Folders::list(), change it with save, setChat and remove, and FoldersScreen
 * redraws when the store signals a change. Inside the editor the set picked_ belongs to the
 * screen; the list model reads it through a pointer, so a change to the set has to be followed by
 * ticked() on the model. Coroutines test a guarded pointer after a wait before they use the screen
 * again.
 */
#include "ui/tools/folder_screens.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/kit/neighbours.h"
#include "net/api.h"
#include "base/async.h"
#include "base/lang.h"
#include "ui/kit/avatar_pictures.h"
#include "ui/kit/frame.h"
#include "ui/kit/layouts.h"
#include "base/text_lines.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/text_fields.h"
#include "ui/tools/broadcast_screens.h"
#include "ui/tools/tool_lists.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

constexpr ZvIcon kFolderIcon{0xf07b};
constexpr ZvIcon kFolderPlusIcon{0xf65e};
constexpr ZvIcon kBullhornIcon{0xf0a1};
const Gradient kFolderGradient{QColor(0x63, 0x66, 0xF1), QColor(0x43, 0x38, 0xCA)};
// Longest folder name the editor's name field is set up for.
constexpr int kNameMax = 24;
constexpr int kRowHeight = 56;

QLabel* folderLabel(QWidget* parent, const QFont& font, const QColor& colour, bool wrap = false) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setWordWrap(wrap);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

// The bar of a folder screen: back, then the title.
PageBar* folderBar(ZvPage* page) { return new PageBar(QString(), page, PageBarLook::tool()); }

// English needs its own form for one, and Swahili puts the number last: 1 gives "1 chat" or "Chat
// 1", 0 gives "0 chats" or "Chat 0".
QString chatsCount(int n) {
  if (n == 1) return zv::tr("1 chat", "Chat 1");
  return zv::tr(QString::number(n) + " chats", "Chat " + QString::number(n));
}

// A folder can hold ids of chats this core does not have. They are left out of the number shown:
// five stored ids with one unknown give 4.
int knownIn(const ChatCore& core, const QStringList& ids) {
  return int(std::count_if(ids.begin(), ids.end(), [&](const QString& id) { return core.thread(id) != nullptr; }));
}

// Stricter than a test for null: a widget that still exists but is hidden, itself or through its
// window, counts as gone too, so no window is opened over it.
bool stillShown(const QPointer<QWidget>& widget) { return widget && widget->isVisible(); }

// Opens the editor of a chip's folder, then picks what the chip row's key has become.
QCoro::Task<> editChipFolder(QPointer<QWidget> screen, std::shared_ptr<ChatCore> core, FolderPtr folder,
                             QString current, std::function<void(QString)> onPick) {
  // The parameters are taken by value because the coroutine goes on after the click handler has
  // returned; references would then point at nothing. The key is worked out after the wait, when
  // an edit or a delete has already reached the store.
  co_await openFolderEdit(screen, core, folder);
  if (onPick) onPick(Folders::keyOrAll(current));
}

// Shared by the window's rows and the chat list. Saving and restoring the painter keeps the pen,
// brush and render hint set here from reaching what the caller draws next.
void paintTickBox(QPainter& p, const QRectF& box, bool ticked, bool enabled) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (ticked) {
    p.setPen(Qt::NoPen);
    p.setBrush(Zv::brand().over(box));
    p.drawRoundedRect(box, 5, 5);
    paintIcon(p, box, icons::check, box.height() * 0.6, Zv::onBrand());
  } else {
    p.setPen(QPen(Zv::borderStrong(), 1.5));
    p.setBrush(Qt::NoBrush);
    // The pen is 1.5 wide and drawn centred on the path, so the path is moved in by half of that,
    // 0.75. The outline then fills the 20 pixel box exactly and is not cut off at its edge.
    p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
  }
  if (!enabled) p.fillRect(box, QColor(0, 0, 0, 0));
  p.restore();
}

// A row of the "Add to folder" window: a tick box, the name, a folder icon at the end.
class FolderTickRow : public ZvPressable {
 public:
  FolderTickRow(QString name, bool ticked, QWidget* parent)
      : ZvPressable(nullptr, parent), name_(std::move(name)), ticked_(ticked) {
    // Set in the body and not passed to the base, since the action works on ticked_. It flips only
    // this row's own state; nothing is stored until the window's Save reads ticked().
    setAction([this] {
      ticked_ = !ticked_;
      update();
    });
    setObjectName("zvFolderTick");
    setFixedHeight(46);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(name_);
  }
  bool ticked() const { return ticked_; }
  const QString& name() const { return name_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) p.fillRect(rect(), Zv::hover());
    paintTickBox(p, QRectF(4, (height() - 20) / 2.0, 20, 20), ticked_, true);
    p.setFont(zvFont(15));
    p.setPen(Zv::text());
    // Starts at 36, past the tick box, and leaves 34 at the end for the icon: in a row 300 wide
    // the name gets 230 and stops at 266, while the icon's area starts at 270.
    const QRectF text(36, 0, width() - 36 - 34, height());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               p.fontMetrics().elidedText(oneLine(name_), Qt::ElideRight, int(text.width())));
    paintIcon(p, QRectF(width() - 30, 0, 24, height()), kFolderIcon, 15, Zv::muted());
  }

 private:
  QString name_;
  bool ticked_;
};

// The rows of the chat choice: the chats matching the search, over the one set of picked ids.
class ChatPickModel : public QAbstractListModel {
 public:
  // picked is not owned and not copied. It has to outlive the model, and its owner has to call
  // ticked() after changing it.
  ChatPickModel(std::shared_ptr<ChatCore> core, const QSet<QString>* picked, QObject* parent)
      : QAbstractListModel(parent), core_(std::move(core)), picked_(picked) {
    all_ = _allChats(*core_);
    lowered_.reserve(all_.size());
    for (const ThreadPtr& thread : all_) lowered_.push_back(thread->name().toLower());
    shown_.reserve(all_.size());
    for (int i = 0; i < int(all_.size()); ++i) shown_.push_back(i);
  }
  // A flat list has no rows below a row, hence 0 for a valid parent.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(shown_.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= int(shown_.size())) return {};
    const ThreadPtr& thread = all_[shown_[index.row()]];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return thread->name();
    if (role == Qt::UserRole) return thread->id();
    // Read from the shared set on each request, so the model keeps no tick state that could drift
    // from the screen's.
    if (role == Qt::CheckStateRole) return picked_->contains(thread->id()) ? Qt::Checked : Qt::Unchecked;
    return {};
  }
  ThreadPtr threadAt(int row) const { return row >= 0 && row < int(shown_.size()) ? all_[shown_[row]] : nullptr; }
  // Rebuilds shown_ from the search text. With the chats Kazi, Amina and Baraka, "ka" leaves
  // shown_ as 0, 2, so row 1 is Baraka. An empty text shows them all.
  void setNeedle(const QString& text) {
    const QString needle = text.trimmed().toLower();
    // Typing a space at the end does not change the trimmed needle. Returning here spares a model
    // reset, which would make the view start over.
    if (needle == needle_) return;
    beginResetModel();
    needle_ = needle;
    shown_.clear();
    for (int i = 0; i < int(all_.size()); ++i)
      if (needle_.isEmpty() || lowered_[i].contains(needle_)) shown_.push_back(i);
    endResetModel();
  }
  const std::vector<ThreadPtr>& all() const { return all_; }
  const ChatCore& core() const { return *core_; }
  // Announces the whole range and does not look up the one row that changed; only the check state
  // role is named, as names and order stay the same.
  void ticked() { emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole}); }

 private:
  std::shared_ptr<ChatCore> core_;
  const QSet<QString>* picked_;
  std::vector<ThreadPtr> all_;
  std::vector<QString> lowered_;
  std::vector<int> shown_;
  QString needle_;
};

// Paints a chat row: avatar, name, tick box.
class ChatPickDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.rect.width(), kRowHeight};
  }
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The cast is unchecked, so this delegate works only on a view whose model is a ChatPickModel
    // itself; a proxy model in between would break it.
    const auto* model = static_cast<const ChatPickModel*>(index.model());
    const ThreadPtr thread = model->threadAt(index.row());
    if (!thread) return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    if (option.state & QStyle::State_MouseOver) p->fillRect(r, Zv::hover());
    const AvatarInfo info = _avatarInfo(model->core(), *thread);
    // Pictures are looked up in device pixels and not in layout units, to stay sharp on dense
    // screens: a size of 40 at a ratio of 1.5 asks for 60.
    const int side = int(std::lround(info.size * p->device()->devicePixelRatioF()));
    const QImage picture = AvatarPictures::instance().lookup(info, side).picture;
    paintAvatar(*p, QPointF(r.left() + 4, r.top() + (r.height() - info.size) / 2), info, picture);
    p->setFont(zvFont(15));
    p->setPen(Zv::text());
    // The name starts at 54, after the avatar, and leaves 40 for the tick box: in a row 300 wide
    // at x 0 it ends at 260. The box begins at 269, because QRect::right() is one less than left
    // plus width.
    const QRectF text(r.left() + 54, r.top(), r.width() - 54 - 40, r.height());
    p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                p->fontMetrics().elidedText(oneLine(thread->name()), Qt::ElideRight, int(text.width())));
    const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    paintTickBox(*p, QRectF(r.right() - 30, r.top() + (r.height() - 20) / 2.0, 20, 20), ticked,
                 option.state & QStyle::State_Enabled);
    p->restore();
  }
};

}  // namespace

// The chat choice of the folder editor: one painted row per chat, a tap ticks or unticks it.
class _ChatPickList : public QListView {
 public:
  _ChatPickList(std::shared_ptr<ChatCore> core, const QSet<QString>* picked, std::function<void(QString)> onTap,
                QWidget* parent)
      : QListView(parent), onTap_(std::move(onTap)) {
    model_ = new ChatPickModel(std::move(core), picked, this);
    setModel(model_);
    setItemDelegate(new ChatPickDelegate(this));
    // Holds because the delegate gives each row the same kRowHeight; rows of different heights
    // would need this switched off.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // The view's own selection stays out of play, so the picked set is the one place that says
    // what is chosen.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setAutoFillBackground(false);
    setObjectName("zvFolderChats");
    // Avatar pictures can arrive after a row was painted, and paint() looks them up again each
    // time. With the viewport as receiver the connection ends when the list is destroyed.
    connect(&AvatarPictures::instance(), &AvatarPictures::settled, viewport(), [this] { viewport()->update(); });
  }
  ChatPickModel* pickModel() const { return model_; }
  // The screen point of a chat's row, for tests; a null point when it is not shown.
  QPoint rowCentre(const QString& id) const {
    for (int row = 0; row < model_->rowCount(); ++row)
      if (model_->threadAt(row)->id() == id) return visualRect(model_->index(row)).center();
    return {};
  }
  int shownRows() const { return model_->rowCount(); }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QListView::mouseReleaseEvent(event);
    // The editor disables the list while it saves or deletes, and the test keeps taps from
    // changing the choice in that time.
    if (event->button() != Qt::LeftButton || !isEnabled()) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    // Only the id is passed on. The list changes nothing itself: the screen's toggle edits the
    // picked set and then has the rows repainted.
    if (index.isValid() && onTap_) onTap_(index.data(Qt::UserRole).toString());
  }

 private:
  ChatPickModel* model_;
  std::function<void(QString)> onTap_;
};

QList<QWidget*> folderChips(QWidget* context, std::shared_ptr<ChatCore> core, QString current,
                            std::function<void(QString)> onPick) {
  QList<QWidget*> chips;
  // Until the folders are ready the result is empty, without even the Add chip, so a caller has to
  // ask again once they have loaded.
  if (!Folders::ready()) return chips;
  QPointer<QWidget> screen(context);
  for (const FolderPtr& folder : Folders::list()) {
    const QString key = Folders::keyOf(*folder);
    const bool chosen = current == key;
    // The action holds copies of everything it needs, so it reflects the moment the chip was made.
    // When the current key changes, the caller has to build the chips anew or a chip would still
    // act on the old choice.
    chips << new _Chip(folder->name, chosen, [screen, core, folder, key, chosen, current, onPick] {
      if (!chosen) {
        if (onPick) onPick(key);
        return;
      }
      // The chosen chip opens its folder; a folder deleted there takes the list back to "all".
      launch(editChipFolder(screen, core, folder, current, onPick));
    }, chosen ? icons::ellipsis : ZvIcon{}, {}, context);
  }
  // Needs no current key, because making a folder here does not change which chip is chosen.
  auto* add = new _Chip({}, false, [screen, core] {
    if (screen) launch(openFilterAdd(screen, core));
  }, icons::plus, zv::tr("Add", "Ongeza"), context);
  add->setObjectName("zvFolderAddChip");
  chips << add;
  return chips;
}

QCoro::Task<> openFilterAdd(QWidget* context, std::shared_ptr<ChatCore> core) {
  QPointer<QWidget> screen(context);
  QList<ZvAction> actions;
  // The first value of each entry is the key that comes back as the choice, so it must match the
  // comparisons below. The titles are only shown.
  actions.append({QStringLiteral("folder"), kFolderPlusIcon, zv::tr("Folder", "Folda")});
  actions.append({QStringLiteral("broadcast"), kBullhornIcon, zv::tr("Broadcast lists", "Orodha za matangazo")});
  const std::optional<QString> chosen = co_await showZvActions(context, std::move(actions));
  // Ends when nothing was chosen or when the screen went away while the menu was open.
  if (!chosen || !screen) co_return;
  if (*chosen == QLatin1String("folder")) {
    co_await openFolderEdit(screen, core, nullptr);
  } else if (*chosen == QLatin1String("broadcast")) {
    co_await openBroadcasts(screen, core);
  }
}

// ---- Folders screen

FoldersScreen::FoldersScreen(std::shared_ptr<ChatCore> core, QWidget* parent) : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvFoldersScreen");
  auto* bar = folderBar(this);
  title_ = bar->title();
  QVBoxLayout* column = toolPageColumn(this, bar);
  body_ = new ToolListBody(this);
  column->addWidget(body_, 1);
  // Redraws on each change of the store, also one made from another screen. That is why the rows
  // can launch the editor without waiting for it to close, as the broadcast page must.
  connect(&Folders::changes(), &FolderChanges::changed, this, [this] {
    if (!isFinished()) rebuild();
  });
  // Draws once before loading. The task from _load starts running at once and ends in rebuild, so
  // title_, body_ and the signal must be in place first.
  rebuild();
  launch(_load());
}

QCoro::Task<> FoldersScreen::_load() {
  QPointer<FoldersScreen> self(this);
  const ToolLoad loaded = co_await loadTool(Folders::load(core_, true), &Folders::ready);
  // Only self tells whether the page outlived the load; load_ and the widgets are members of it.
  if (!self) co_return;
  self->load_ = loaded;
  self->rebuild();
}

void FoldersScreen::rebuild() {
  title_->setText(zv::tr("Folders", "Folda"));
  // The builder callback runs on the store's present content, so a rebuild after a change needs no
  // data handed in.
  body_->showLoad(load_, "zvFolders", [this](QVBoxLayout* rows, QWidget* list) { fillFolders(rows, list); });
}

void FoldersScreen::fillFolders(QVBoxLayout* rows, QWidget* list) {
  QLabel* only = folderLabel(list, zvFont(13.5), Zv::muted(), true);
  only->setText(zv::tr("Only you see your folders.", "Ni wewe tu unayeona folda zako."));
  rows->addWidget(only);
  if (Folders::list().empty()) {
    QLabel* none = folderLabel(list, zvFont(13.5), Zv::muted(), true);
    none->setObjectName("zvNoFolders");
    none->setText(zv::tr("No folders yet. Make one to sort your chats, for example Kazi, Familia or Biashara.",
                         "Bado huna folda. Tengeneza moja kupanga chat zako, mfano Kazi, Familia au Biashara."));
    rows->addWidget(none);
  }
  QPointer<FoldersScreen> self(this);
  for (const FolderPtr& folder : Folders::list()) {
    // Painted by hand, with no child labels: the fixed height of 58 centres the 38 pixel tile at y
    // 10, and both lines of text start at x 54, 12 past the tile's right edge at 42. The texts end
    // 36 before the row's right edge to leave room for the pen.
    class FolderRow : public ZvPressable {
     public:
      FolderRow(QString name, QString count, Action action, QWidget* parent)
          : ZvPressable(std::move(action), parent), name_(std::move(name)), count_(std::move(count)) {
        setObjectName("zvFolderRow");
        setFixedHeight(58);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(name_);
      }
      const QString& count() const { return count_; }

     protected:
      void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
          p.setPen(Qt::NoPen);
          p.setBrush(Zv::hover());
          p.drawRoundedRect(QRectF(rect()), 12, 12);
        }
        const QRectF tile(4, (height() - 38) / 2.0, 38, 38);
        p.setPen(Qt::NoPen);
        p.setBrush(kFolderGradient.over(tile));
        p.drawRoundedRect(tile, 11, 11);
        paintIcon(p, tile, kFolderIcon, 16, Qt::white);
        const qreal left = tile.right() + 12, right = width() - 36;
        p.setPen(Zv::text());
        p.setFont(zvFont(15, QFont::DemiBold));
        p.drawText(QRectF(left, 8, right - left, 22), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(oneLine(name_), Qt::ElideRight, int(right - left)));
        p.setPen(Zv::muted());
        p.setFont(zvFont(12.5));
        p.drawText(QRectF(left, 30, right - left, 20), Qt::AlignVCenter | Qt::AlignLeft, count_);
        paintIcon(p, QRectF(width() - 32, 0, 24, height()), icons::pen, 14, Zv::muted());
      }

     private:
      QString name_, count_;
    };
    // Each row keeps its folder alive through the shared pointer, so a click still has a valid
    // folder if the store has replaced its list since the row was drawn.
    auto* row = new FolderRow(folder->name, chatsCount(knownIn(*core_, folder->chats)), [self, folder] {
      if (self) launch(openFolderEdit(self, self->core_, folder));
    }, list);
    // The count is painted and not held in a label, so the property is the way to read it from
    // outside this local class.
    row->setProperty("count", row->count());
    rows->addWidget(row);
  }
  ToolListBody::addNewButton(rows, list, zv::tr("New folder", "Folda mpya"), "zvNewFolder", [self] {
    if (self) launch(openFolderEdit(self, self->core_, nullptr));
  });
}

// ---- Folder editor

QCoro::Task<bool> openFolderEdit(QWidget* context, std::shared_ptr<ChatCore> core, FolderPtr folder,
                                 ThreadPtr withChat) {
  if (!context) co_return false;
  const QVariant result = co_await openSubScreen(context, new FolderEditScreen(core, folder, withChat));
  // The editor finishes with true after a save and also after a delete, so a caller cannot tell
  // from the result which of the two happened.
  co_return result.toBool();
}

FolderEditScreen::FolderEditScreen(std::shared_ptr<ChatCore> core, FolderPtr folder, ThreadPtr withChat,
                                   QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), folder_(std::move(folder)), withChat_(std::move(withChat)) {
  setObjectName("zvFolderEdit");
  fillPanel(this);
  // was_ is the membership when the editor opened and is not changed by ticking. _save compares
  // picked_ with it to find what to send.
  if (folder_)
    for (const QString& id : folder_->chats) was_.insert(id);
  picked_ = was_;
  // Added to picked_ but not to was_, so a chat the editor was opened for arrives ticked and
  // counts as a change when saved, even if the user touches nothing.
  if (withChat_) picked_.insert(withChat_->id());

  auto* bar = folderBar(this);
  QLabel* title = bar->title();
  title->setObjectName("zvFolderEditTitle");
  title->setText(folder_ ? zv::tr("Edit folder", "Badilisha folda") : zv::tr("New folder", "Folda mpya"));
  QVBoxLayout* column = toolPageColumn(this, bar);

  QVBoxLayout* form = nullptr;
  QWidget* body = toolForm(form, this);
  QLabel* nameLabel = folderLabel(body, zvFont(12.5, QFont::Medium), Zv::muted());
  nameLabel->setText(zv::tr("Folder name", "Jina la folda"));
  form->addWidget(nameLabel);
  name_ = toolNameField(body, "zvFolderName", kNameMax,
                        zv::tr("e.g. Kazi, Familia, Biashara", "mfano: Kazi, Familia, Biashara"),
                        folder_ ? folder_->name : QString());
  form->addWidget(name_);
  QLabel* only = folderLabel(body, zvFont(12.5), Zv::muted());
  only->setText(zv::tr("Only you see your folders.", "Ni wewe tu unayeona folda zako."));
  form->addWidget(only);
  form->addSpacing(10);

  auto* header = new QHBoxLayout;
  QLabel* heading = folderLabel(body, zvFont(15, QFont::Bold), Zv::text());
  heading->setText(zv::tr("Chats in this folder", "Chat kwenye folda hii"));
  header->addWidget(heading);
  count_ = new CountBadge(0, true, true, body);
  count_->setObjectName("zvFolderCount");
  header->addWidget(count_);
  header->addStretch();
  form->addLayout(header);

  QPointer<FolderEditScreen> self(this);
  // Without conversations neither the search nor the list is made. Code that uses list_ outside
  // its own callbacks has to test it; the folder can still be named and saved.
  if (core_->conversations().empty()) {
    QLabel* none = folderLabel(body, zvFont(14), Zv::muted());
    none->setText(zv::tr("No chats yet", "Bado hakuna chat"));
    form->addWidget(none);
    form->addStretch();
  } else {
    search_ = _searchBox([self](const QString& text) {
      // list_ is made just after this, and the callback runs only when the search text changes, so
      // it is set by then.
      if (self) self->list_->pickModel()->setNeedle(text);
    }, body);
    form->addWidget(search_);
    // The model keeps the address of picked_. The choice must be changed in this very set; a
    // second set put in its place would leave the ticks showing the old one.
    list_ = new _ChatPickList(core_, &picked_, [self](const QString& id) {
      if (self) self->toggle(id);
    }, body);
    // The list takes the height that is left and scrolls by itself. The form is therefore put on
    // the page without a scroll area around it, which keeps Save in view.
    form->addWidget(list_, 1);
  }
  save_ = addToolFormEnd(form, body, error_, zv::tr("Save", "Hifadhi"), "zvFolderSave", [self] {
    if (self) launch(self->_save());
  });
  if (folder_) {
    // Only an existing folder can be deleted. The busy test lives here, in the row's action, and
    // stops the question from opening during a save.
    danger_ = _dangerRow([self] {
      if (self && !self->busy_) launch(self->_delete());
    }, zv::tr("Delete this folder", "Futa folda hii"),
                         zv::tr("Your chats stay. Only the folder goes.", "Chat zako zinabaki. Folda tu ndiyo inaondoka."),
                         body);
    form->addWidget(danger_);
  }
  column->addWidget(body, 1);
  // Needs count_ and picked_ complete, so it runs after the form is built.
  countPicked();
  // Deferred to the event loop because the page is not on screen during its constructor; the
  // guarded pointer covers a field deleted before the timer fires.
  if (!folder_) QTimer::singleShot(0, name_, [field = QPointer<QLineEdit>(name_)] {
    if (field) field->setFocus(Qt::OtherFocusReason);
  });
}

// Only repaints. Building the form anew would throw away the typed name and the unsaved ticks.
void FolderEditScreen::rebuild() { update(); }

int FolderEditScreen::shownChatCount() const { return list_ ? list_->shownRows() : 0; }

bool FolderEditScreen::shownHere() const { return !isFinished(); }

void FolderEditScreen::toggle(const QString& conversationId) {
  if (busy_) return;
  // remove returns true when the id was in the set, so one line unticks a ticked chat and ticks
  // any other.
  if (!picked_.remove(conversationId)) picked_.insert(conversationId);
  // The view cannot notice that the set behind the pointer changed; without this call the tick box
  // would stay as it was painted.
  if (list_) list_->pickModel()->ticked();
  countPicked();
}

// Counts only chats the core knows, as the folder rows do. Unknown ids stay in picked_: six picked
// with one unknown show 5, and _save leaves the unknown one alone.
void FolderEditScreen::countPicked() {
  count_->setCount(std::count_if(picked_.begin(), picked_.end(), [this](const QString& id) {
    return core_->thread(id) != nullptr;
  }));
}

void FolderEditScreen::failed(const QString& failure) {
  setBusy(false);
  error_->setError(failure);
}

// Disabling the list is what stops ticks during a save; toggle tests busy_ as well. The search
// field is left usable.
void FolderEditScreen::setBusy(bool busy) {
  busy_ = busy;
  save_->setBusy(busy);
  name_->setEnabled(!busy);
  if (list_) list_->setEnabled(!busy);
}

QCoro::Task<> FolderEditScreen::_save() {
  if (busy_) co_return;
  QPointer<FolderEditScreen> self(this);
  const QString name = name_->text().trimmed();
  // Checked before setBusy, so a refused save leaves the form as it was. A folder without chats is
  // allowed, and only the name is required.
  if (name.isEmpty()) {
    error_->setError(zv::tr("Give your folder a name.", "Ipe folda yako jina."));
    co_return;
  }
  setBusy(true);
  error_->setError({});
  // Held until the coroutine ends, across all the requests below.
  LayerSend sending(this);
  std::shared_ptr<ChatCore> core = core_;
  // No id makes a new folder, an id changes the existing one.
  const std::optional<QString> id = folder_ ? std::optional<QString>(folder_->id) : std::nullopt;
  // The choice as it stands now: the saves run to the end even when the screen closes meanwhile.
  const QSet<QString> picked = picked_;
  const QSet<QString> was = was_;
  QString failure;
  try {
    // The name goes first, because a new folder gets its id from this answer and the chats below
    // are attached to that id.
    const FolderPtr saved = co_await Folders::save(core, id, name);
    const QString folderId = saved->id;
    // Only chats whose membership changed, one after the other; chats the engine lacks are never sent.
    for (const ThreadPtr& thread : _allChats(*core)) {
      const bool in = picked.contains(thread->id());
      // Skips chats that are as they were. If a and b were in the folder and b and c are picked
      // now, a is taken out, c is put in and b is not sent.
      if (in == was.contains(thread->id())) continue;
      co_await Folders::setChat(core, folderId, thread->id(), in);
    }
  } catch (...) {
    // The first error ends the run, be it from the name or from a chat, and the chats after it are
    // not sent. The text is kept until the page has been tested below.
    failure = toolFailure(std::current_exception());
  }
  if (!self || !self->shownHere()) co_return;
  if (!failure.isEmpty()) co_return self->failed(failure);
  // Said only when a new folder was made for a given chat and that chat is still ticked; in the
  // other cases the closed editor is the sign that it worked.
  if (!self->folder_ && self->withChat_ && self->picked_.contains(self->withChat_->id()))
    _say(self, zv::tr("Added to ", "Imewekwa kwenye ") + name);
  self->finish(true);
}

QCoro::Task<> FolderEditScreen::_delete() {
  QPointer<FolderEditScreen> self(this);
  const bool sure = co_await zvConfirm(this, icons::trash, trTitle("Delete this folder", "Futa folda hii"),
                                       zv::tr("Your chats stay. Only the folder goes.",
                                              "Chat zako zinabaki. Folda tu ndiyo inaondoka."),
                                       zv::tr("Delete", "Futa"));
  // The page may have closed while the question was open, so it is tested again before the delete
  // starts.
  if (!sure || !self || !self->shownHere() || !self->folder_) co_return;
  self->setBusy(true);
  LayerSend sending(self);
  // Local copies, taken before the wait: after it the members can be read only if self is still
  // there.
  std::shared_ptr<ChatCore> core = core_;
  const QString id = folder_->id;
  const QString failure = co_await toolAttempt(Folders::remove(core, id));
  if (!self || !self->shownHere()) co_return;
  if (!failure.isEmpty()) co_return self->failed(failure);
  self->finish(true);
}

// ---- "Add to folder"

QCoro::Task<> pickFolders(QWidget* context, std::shared_ptr<ChatCore> core, ThreadPtr thread) {
  QPointer<QWidget> screen(context);
  if (!context || !thread) co_return;
  try {
    co_await Folders::load(core);
  } catch (const std::exception& error) {
    if (screen) _say(screen, error);
    co_return;
  }
  // Loading can take a while, and nothing should open over a screen the user has left.
  if (!stillShown(screen)) co_return;
  if (!Folders::ready()) {
    _say(screen, _notReady());
    co_return;
  }
  if (Folders::list().empty()) {
    co_await openFolderEdit(screen, core, nullptr, thread);
    co_return;
  }
  // A copy, so that the store may change while the window is open. The positions in folders, rows
  // and chosen must match until the last loop, which pairs them by index.
  const std::vector<FolderPtr> folders = Folders::list();
  auto* body = new QWidget;
  auto* column = flushColumn(body, 2);
  std::vector<QPointer<FolderTickRow>> rows;
  for (const FolderPtr& folder : folders) {
    auto* row = new FolderTickRow(folder->name, folder->chats.contains(thread->id()), body);
    rows.emplace_back(row);
    column->addWidget(row);
  }
  column->addSpacing(6);
  auto* make = new ZvWindowButton(zv::tr("New folder", "Folda mpya"), nullptr, ZvWindowButton::Kind::Plain,
                                  icons::plus, body);
  make->setObjectName("zvPickNewFolder");
  // Set after construction because the action needs the button itself, by which closeZvWindow
  // finds the window to close. The string is what showZvWindow returns below.
  make->setAction([make] { closeZvWindow(make, QStringLiteral("new")); });
  auto* save = new ZvWindowButton(zv::tr("Save", "Hifadhi"), nullptr, ZvWindowButton::Kind::Primary, {}, body);
  save->setObjectName("zvPickSave");
  // The choices are read before the window goes.
  auto chosen = std::make_shared<std::vector<bool>>();
  save->setAction([save, rows, chosen] {
    // A row that no longer exists counts as not ticked, but still takes its place, which keeps the
    // positions in step with folders.
    for (const auto& row : rows) chosen->push_back(row && row->ticked());
    closeZvWindow(save, QStringLiteral("save"));
  });
  column->addWidget(make);
  column->addWidget(save);
  const QVariant answer = co_await showZvWindow(screen, trTitle("Add to folder", "Weka kwenye folda"), kFolderPlusIcon,
                                                kFolderGradient, body);
  if (!stillShown(screen)) co_return;
  if (answer.toString() == QLatin1String("new")) {
    co_await openFolderEdit(screen, core, nullptr, thread);
    co_return;
  }
  // Closing the window without Save gives another answer and changes nothing. The size test guards
  // the index in the loop below.
  if (answer.toString() != QLatin1String("save") || chosen->size() != folders.size()) co_return;
  try {
    // Each folder is set to its tick, also where it did not change. With three folders and the
    // ticks on, off, on, three calls run in that order; one that fails is reported and leaves the
    // later ones unsent.
    for (size_t i = 0; i < folders.size(); ++i) co_await Folders::setChat(core, folders[i]->id, thread->id(), (*chosen)[i]);
  } catch (const std::exception& error) {
    if (screen) _say(screen, error);
  }
}

void useFolderScreens() {
  // Lets other parts of the UI reach pickFolders through the neighbour name, without including
  // this screen. The result is always empty, as the window reports its own errors.
  setNeighbour(neighbour::pickFolders, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    co_await pickFolders(context, std::move(args.core), std::move(args.thread));
    co_return QVariant();
  });
}

}  // namespace zv
