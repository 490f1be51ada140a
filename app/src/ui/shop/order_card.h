#pragma once
// The card of an "order" message, and plugging it into the conversation.
#include <QPixmap>
#include <QStringList>
#include <QWidget>
#include <memory>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/kit/frame.h"

class QPainter;
class QVariantAnimation;

namespace zv {

// The card of an "order" message. It paints its lines, icons and buttons itself (a chat shows many of
// them while scrolling); its buttons take the pointer, Tab and Space like buttons and are offered to
// assistive tools as buttons.
class OrderCard : public QWidget {
  Q_OBJECT
 public:
  OrderCard(std::shared_ptr<ChatCore> core, QString id, bool mine, QWidget* parent = nullptr);
  ~OrderCard() override;
  const QString& id() const { return id_; }
  bool asked() const { return asked_; }
  bool loading() const { return loading_; }
  // A step is on its way to the server; the step buttons take no press meanwhile.
  bool stepping() const { return stepping_; }
  // The texts of the buttons shown, in order.
  QStringList buttonTexts() const;
  // Presses the button with this text; false when there is none.
  bool press(const QString& text);
  QStringList itemLines() const { return itemLines_; }
  // What the card shows in reading order: its text lines, then its buttons, each with its place.
  struct Piece {
    QString text;
    QRect rect;
    bool button = false;
    bool focused = false;  // the button the keyboard is on
  };
  QList<Piece> pieces() const;
  // Presses the piece at this index when it is a button.
  bool pressPiece(int index);
  void redraw();
  QCoro::Task<> _step(QString to);
  QCoro::Task<> _open(ZvPage* screen);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  // What is painted, shaped and placed (in the source file).
  struct Sheet;

 public slots:
  // After a poll: drawn again when the cached record changed.
  void onChanges();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  QCoro::Task<> _load();
  const Sheet& placed(int width) const;
  void paintSheet(QPainter& p) const;
  int buttonAt(QPointF point) const;
  void setHovered(int button);
  void setFocusButton(int button);
  void updateSpin();
  std::shared_ptr<ChatCore> core_;
  QString id_;
  bool mine_;
  bool asked_ = false;
  bool loading_ = false;
  bool stepping_ = false;
  Json drawn_;
  QStringList itemLines_;
  std::unique_ptr<Sheet> sheet_;
  int hovered_ = -1;
  int pressed_ = -1;
  bool down_ = false;
  int focused_ = -1;
  bool keyFocus_ = false;
  QVariantAnimation* spin_ = nullptr;
  // The card as last painted, while it is on show, and what it was painted for.
  QPixmap picture_;
  std::size_t pictureStamp_ = 0;
};

// Plugs the order card into the conversation.
void registerOrderScreens();

}  // namespace zv
