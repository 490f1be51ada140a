#pragma once
// The seller's screens: the business profile editor with its price list (`BusinessScreen`) and the
// public shop link page (`ShopLinkScreen`), with the small pieces they share.
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "shop/business.h"
#include "ui/kit/form_column.h"
#include "ui/kit/frame.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QVBoxLayout;

namespace zv {

class BrandButton;
class QrCodeView;
class ToolButton;
class ZvWindowButton;

// A section label: muted, bold, with room above.
QWidget* _section(const QString& text, QWidget* parent = nullptr);
// A hint line: muted, small.
QWidget* _hint(const QString& text, QWidget* parent = nullptr);

// A picture file made ready for the price list: at most 360 px on its longer side, JPEG at quality 75.
// Throws ApiException "This picture could not be used." when the file is no picture or the result is
// larger than kItemPhotoMaxBytes. Runs on a worker.
QByteArray itemPhotoBytes(const QString& path);
// The data URI of such bytes.
QString itemPhotoUri(const QByteArray& jpeg);

// One editable row of the price list.
class _Item : public QWidget {
  Q_OBJECT
 public:
  _Item(std::shared_ptr<ChatCore> core, const BusinessItemForm& item, QWidget* parent = nullptr);
  BusinessItemForm form() const;
  void setPhoto(const QString& photo);
  const QString& photo() const { return photo_; }
  QLineEdit* nameField() const { return name_; }
  QLineEdit* priceField() const { return price_; }
  QLineEdit* stockField() const { return stock_; }
  QAbstractButton* photoTile() const { return tile_; }
  QAbstractButton* removeButton() const { return remove_; }

 signals:
  void photoWanted();
  void removeWanted();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::shared_ptr<ChatCore> core_;
  QString id_;
  QString stockWas_;
  QString photo_;
  QLineEdit* name_;
  QLineEdit* price_;
  QLineEdit* stock_;
  QAbstractButton* tile_;
  QAbstractButton* remove_;
};

class BusinessScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit BusinessScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  void rebuild() override;

  bool loading() const { return loading_; }
  bool saving() const { return send_.busy(); }
  bool pinning() const { return pinning_; }
  // The last load failed: the error and "Try again" show, and nothing can be saved.
  bool loadFailed() const { return loadFailed_; }
  // "Try again" after a failed load.
  void _retry();
  const QString& errorText() const { return send_.error(); }
  const std::optional<std::pair<double, double>>& pin() const { return pin_; }
  bool areaOnly() const { return areaOnly_; }
  bool mapExact() const { return mapExact_; }
  bool listed() const { return listed_; }
  const std::optional<Json>& record() const { return record_; }
  const std::vector<_Item*>& items() const { return items_; }
  // The form as it would be sent now.
  BusinessForm form() const;
  QLineEdit* nameField() const { return fields_[0]; }
  QLineEdit* field(int index) const { return fields_[index]; }  // name, category, hours, place, offer
  QPlainTextEdit* aboutField() const { return about_; }

  QCoro::Task<> _load();
  // Fills the form from a loaded record (none: an empty form) and shows it.
  void _take(std::optional<Json> record);
  QCoro::Task<> _save();
  QCoro::Task<> _remove();
  QCoro::Task<> _pinHere();
  QCoro::Task<> _photo(QPointer<_Item> item);
  // "Add an item": a new empty row, or the 30-item message.
  void addItem();
  void removeItem(_Item* item);
  void removePin();
  void chooseExact(bool exact);
  void openMap();
  QCoro::Task<> openShopLink();

 private:
  void _build();
  void _buildForm(QVBoxLayout* column);
  void _redraw();
  void _redrawPin();
  void _collect();
  _Item* _addRow(const BusinessItemForm& row);

  std::shared_ptr<ChatCore> core_;
  bool loading_ = true;
  bool pinning_ = false;
  bool loadFailed_ = false;
  // The save, and the error line that the load, the pin and the removal also speak on.
  FormSend send_{this, [this] { _redraw(); }};
  std::optional<std::pair<double, double>> pin_;
  bool areaOnly_ = false;
  bool mapExact_ = true;
  bool listed_ = false;
  std::optional<Json> record_;
  // The form's data while its widgets are rebuilt.
  BusinessForm held_;
  std::vector<_Item*> items_;
  QLineEdit* fields_[5] = {};
  QPlainTextEdit* about_ = nullptr;
  QWidget* body_ = nullptr;
  QWidget* pinBox_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QLabel* itemsTitle_ = nullptr;
  QRadioButton* exact_ = nullptr;
  QRadioButton* area_ = nullptr;
  QCheckBox* listedBox_ = nullptr;
};

class ShopLinkScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit ShopLinkScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  void rebuild() override { _build(); }

  bool loading() const { return loading_; }
  bool busy() const { return busy_; }
  const std::optional<QString>& link() const { return link_; }
  const QString& errorText() const { return error_; }
  QrCodeView* qrCode() const { return qr_; }

  QCoro::Task<> _open();
  QCoro::Task<> _turn(bool on);
  void copy();
  void _share();

 private:
  void _build();

  std::shared_ptr<ChatCore> core_;
  std::optional<QString> link_;
  bool loading_ = true;
  bool busy_ = false;
  QString error_;
  QrCodeView* qr_ = nullptr;
};

// Registers the business page as the page of business links.
void useBusinessScreen();

}  // namespace zv
