#pragma once
// A QR code drawn from libqrencode's modules: black squares on white, error correction level L and the
// smallest version that holds the text, with a white quiet zone around it.
#include <QString>
#include <QWidget>
#include <vector>

namespace zv {

// The modules of the code, row by row (true: dark); empty when the text cannot be encoded.
std::vector<std::vector<bool>> qrCodeModules(const QString& text);

class QrCodeView : public QWidget {
  Q_OBJECT
 public:
  // side: the square's size in logical pixels; quiet: the white margin inside it.
  QrCodeView(QString text, int side, int quiet, QWidget* parent = nullptr);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  const std::vector<std::vector<bool>>& modules() const { return modules_; }
  // The rectangle of one module inside the square (the code is centred in the quiet zone).
  QRectF moduleRect(int row, int column) const;
  QSize sizeHint() const override { return {side_, side_}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  int side_;
  int quiet_;
  std::vector<std::vector<bool>> modules_;
};

}  // namespace zv
