#pragma once
// Pieces the money screens share: the information panel, a history row and the panel that tells where
// a mobile-money payment stands. The quote box and the money send are in the kit.
#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "ui/kit/controls.h"
#include "ui/kit/icons.h"
#include "ui/kit/money_field.h"

class QLabel;

namespace zv {

// A rounded panel in the `active` colour: a gold icon at the top left and a text beside it.
QWidget* _hint(ZvIcon icon, const QString& text, QWidget* parent = nullptr);

// One row of money history: the icon in a tinted badge (green in, red out), title and an optional
// two-line subtitle, and "+" or "-" with the absolute amount; the sign comes from `incoming` alone.
QWidget* _moneyRow(ZvIcon icon, bool incoming, const QString& title, const QString& subtitle, qint64 amount,
                   QWidget* parent = nullptr);

// Where a payment stands: a tinted circle with the icon (or a spinner while busy), the title, the text,
// the main button and an optional extra view under it. It keeps no state; the owner sets every value.
class _Outcome : public QWidget {
  Q_OBJECT
 public:
  struct Look {
    ZvIcon icon;
    QColor colour;
    QString title;
    QString text;
    QString buttonLabel;
    std::function<void()> buttonAction;
    bool busy = false;
  };
  explicit _Outcome(QWidget* parent = nullptr);
  void present(const Look& look);
  // The extra view under the main button; the panel takes it over.
  void setExtra(QWidget* extra);

  bool busy() const { return look_.busy; }
  ZvIcon icon() const { return look_.icon; }
  QString title() const;
  QString text() const;
  BrandButton* button() const { return button_; }
  QWidget* extra() const { return extra_; }

 private:
  class Badge;
  Look look_;
  Badge* badge_;
  QLabel* title_;
  QLabel* text_;
  BrandButton* button_;
  QWidget* extra_ = nullptr;
};

}  // namespace zv
