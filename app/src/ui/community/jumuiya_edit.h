#pragma once
// Starting a community, or changing the name, kind and description of one; its owner also deletes it here.
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/kit/frame.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace zv {

class BrandButton;
class FilterChipZv;

class JumuiyaEditScreen : public ZvPage {
  Q_OBJECT
 public:
  static constexpr int kNameMax = 60;
  static constexpr int kDescriptionMax = 300;
  // Without a record: the create page, closing with the new id. With one: closes with its id after a
  // save, the empty text after a delete.
  explicit JumuiyaEditScreen(std::shared_ptr<ChatCore> core, std::optional<Json> record = std::nullopt,
                             QWidget* parent = nullptr);

  QCoro::Task<> _save();
  QCoro::Task<> _delete();
  void choose(const QString& kind);

  QLineEdit* nameField() const { return name_; }
  QPlainTextEdit* descriptionField() const { return description_; }
  const QString& kind() const { return kind_; }
  bool busy() const { return busy_; }
  const QString& error() const { return error_; }

 private:
  void _redraw();
  std::shared_ptr<ChatCore> core_;
  std::optional<Json> record_;
  QString kind_;
  bool busy_ = false;
  QString error_;
  QLineEdit* name_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  BrandButton* save_ = nullptr;
  std::vector<FilterChipZv*> chips_;
};

}  // namespace zv
