#pragma once
// The shared photo album of an event: a grid of the photos everyone invited sees, adding photos from
// the computer, and a full-screen viewer that saves or deletes one. The server decides who may add
// (`can_add`) and who may delete each photo (`can_delete`); the screens only follow its flags.
#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "net/json.h"
#include "ui/kit/frame.h"

class QLabel;
class QScrollArea;
class QStackedWidget;

namespace zv {

class ChatCore;
class ZeloApi;
class ZvSpinner;
class ToolButton;
class PhotoZoomView;
class SaveToPhoneButton;

// The painted grid of square tiles, each at most 160 wide with 4 between them. Only tiles in or near
// the view are fetched and decoded (at 400 px wide, on a worker); decoded tiles far off are dropped.
class AlbumGrid : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTileMax = 160;
  static constexpr int kGap = 4;
  static constexpr int kDecodeWidth = 400;
  explicit AlbumGrid(std::shared_ptr<ZeloApi> api, QWidget* parent = nullptr);
  void setPhotos(const Json& photos);
  int columns() const;
  int tileSide() const;
  QRect tileRect(int index) const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  // Drops the decoded tiles that lie more than one view height away from what is in sight.
  void dropFar();
  // Decoded tiles held, fetches running (tests and benchmarks).
  int decodedCount() const { return decoded_.size(); }
  int loadingCount() const { return loading_.size(); }
  bool tileFailed(int index) const;

 signals:
  void tileClicked(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRect nearRect() const;
  void want(const QString& address);
  void pump();
  QCoro::Task<> _loadTile(QString address);
  std::shared_ptr<ZeloApi> api_;
  QStringList addresses_;
  QHash<QString, QImage> decoded_;
  QSet<QString> loading_;
  QSet<QString> failed_;
  QStringList queue_;
  QCache<QString, QByteArray> fetched_{24 * 1024};  // bytes by address, cost in KiB
};

// `_AlbumViewer`: one photo at a time on a black page, its own copy of the list.
class _AlbumViewer : public ZvPage {
  Q_OBJECT
 public:
  // Given a photo, asks, deletes and answers true when it was deleted.
  using DeleteAction = std::function<QCoro::Task<bool>(Json)>;
  _AlbumViewer(std::shared_ptr<ChatCore> core, Json photos, int index, DeleteAction deleteAction,
               QWidget* parent = nullptr);
  int at() const { return _at; }
  const Json& photos() const { return _photos; }
  // Turns to a page (held within the list).
  void turnTo(int index);
  PhotoZoomView* view() const { return view_; }
  SaveToPhoneButton* saveButton() const { return save_; }
  ToolButton* trashButton() const { return trash_; }
  QLabel* byLabel() const { return by_; }
  QLabel* whenLabel() const { return when_; }
  bool loadingShown() const { return loading_; }
  void rebuild() override { showCurrent(); }
  bool failureShown() const { return failed_; }
  int heldPictures() const { return pictures_.size(); }
  // A deletion is being asked or sent: the trash button waits for it.
  bool deleting() const { return deleting_; }
  // Runs the trash button's action.
  QCoro::Task<> _trash();

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const Json* current() const;
  QString addressAt(int index) const;
  void showCurrent();
  void want(int index);
  QCoro::Task<> _loadPicture(QString address);
  std::shared_ptr<ChatCore> core_;
  Json _photos;
  int _at = 0;
  DeleteAction delete_;
  QHash<QString, QImage> pictures_;  // the pages beside the shown one, decoded
  QSet<QString> loadingPictures_;
  QSet<QString> failedPictures_;
  bool loading_ = false;
  bool failed_ = false;
  bool deleting_ = false;  // a deletion is being asked or sent
  std::optional<QPointF> swipeFrom_;
  QLabel* by_;
  QLabel* when_;
  SaveToPhoneButton* save_;
  ToolButton* trash_;
  ToolButton* previous_;
  ToolButton* next_;
  PhotoZoomView* view_;
  QWidget* spinner_;
  QLabel* failure_;
};

class EventAlbumScreen : public ZvPage {
  Q_OBJECT
 public:
  // The picker: the paths of the chosen files in the picker's order; empty when nothing was chosen.
  using Picker = std::function<QCoro::Task<QStringList>()>;
  EventAlbumScreen(std::shared_ptr<ChatCore> core, Json event, QWidget* parent = nullptr);
  // Tests hand their own files here instead of the desktop's file dialog.
  void setPicker(Picker picker) { picker_ = std::move(picker); }

  QCoro::Task<> _load();
  QCoro::Task<> _add();
  QCoro::Task<bool> _delete(Json photo);
  _AlbumViewer* _view(int index);
  QString _id() const;

  const std::optional<Json>& photos() const { return photos_; }
  bool canAdd() const { return canAdd_; }
  const QString& errorText() const { return error_; }
  const QString& progressText() const { return progress_; }
  AlbumGrid* grid() const { return grid_; }
  QScrollArea* scrollArea() const { return scroll_; }
  QWidget* addRow() const { return addRow_; }
  void rebuild() override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setPhotos(const Json& photos);
  void refresh();
  void placeTitle();
  std::shared_ptr<ChatCore> core_;
  Json event_;
  std::optional<Json> photos_;
  bool canAdd_ = false;
  QString error_;
  QString progress_;
  Picker picker_;
  QStackedWidget* body_;
  QLabel* heading_;
  QLabel* eventTitle_ = nullptr;
  ToolButton* reload_;
  QLabel* addFirst_;
  QLabel* problem_;
  ZvSpinner* spinner_;
  QScrollArea* scroll_;
  QWidget* addRow_;
  QLabel* addSecond_;
  ZvSpinner* addSpinner_;
  QLabel* count_;
  QLabel* empty_;
  AlbumGrid* grid_;
};

// Opens the album of an event record over `context` and waits until it closes.
QCoro::Task<> openEventAlbum(QWidget* context, std::shared_ptr<ChatCore> core, Json event);

}  // namespace zv
