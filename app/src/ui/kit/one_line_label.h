#pragma once
// One line of plain text, cut with an ellipsis at the width it is given, whatever that width becomes.
#include <QColor>
#include <QString>
#include <QWidget>

namespace zv {

class OneLineLabel : public QWidget {
  Q_OBJECT
 public:
  explicit OneLineLabel(QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  void setText(const QString& text);
  void setColor(const QColor& color);
  void setLineFont(const QFont& font);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  QString line_;  // what one line can show at most: the start of the text, breaks as blanks
  QColor color_;
};

}  // namespace zv
