#pragma once
// The Mtaa board: posts of people around the user's area, filtered by category, with messaging the
// author, reporting and deleting; and the page on which a post is written.
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/kit/form_column.h"
#include "ui/kit/frame.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class QScrollArea;
class QHBoxLayout;

namespace zv {

class BrandButton;
class MtaaPostList;

// Registers the board under its neighbour name, so the main menu opens it.
void useMtaaScreens();

class MtaaScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit MtaaScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  void rebuild() override {
    postsDirty_ = true;
    _redraw();
  }

  QCoro::Task<> _load();
  QCoro::Task<> _message(Json post);
  QCoro::Task<> _report(Json post);
  QCoro::Task<> _delete(Json post);
  QCoro::Task<> _write();
  void pickCategory(const QString& key);
  // Shows these posts (none: the spinner), as a load does with its reply.
  void showPosts(std::optional<Json> posts);

  const std::optional<Json>& posts() const { return posts_; }
  const QString& message() const { return message_; }
  const QString& category() const { return category_; }
  const std::optional<QString>& messaging() const { return messaging_; }
  MtaaPostList* list() const { return list_; }

 private:
  void _redraw();
  std::shared_ptr<ChatCore> core_;
  std::optional<Json> posts_;
  bool postsDirty_ = true;  // the list shows other posts than posts_
  QString category_;
  QString message_;
  std::optional<QString> messaging_;
  quint64 loadRun_ = 0;
  QVBoxLayout* body_ = nullptr;
  QHBoxLayout* chips_ = nullptr;
  QScrollArea* state_ = nullptr;
  MtaaPostList* list_ = nullptr;
};

class MtaaWrite : public ZvPage {
  Q_OBJECT
 public:
  explicit MtaaWrite(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  void rebuild() override { _redraw(); }

  QCoro::Task<> _post();
  void choose(const QString& key);

  QPlainTextEdit* postField() const { return post_; }
  QLineEdit* areaField() const { return area_; }
  const QString& error() const { return send_.error(); }
  bool busy() const { return send_.busy(); }
  const QString& chosen() const { return category_; }

 private:
  void _redraw();
  std::shared_ptr<ChatCore> core_;
  QString category_ = QStringLiteral("tangazo");
  FormSend send_{this, [this] { _redraw(); }};
  QPlainTextEdit* post_;
  QLineEdit* area_;
  QLabel* counter_ = nullptr;
  QLabel* errorLine_ = nullptr;
  QHBoxLayout* chips_ = nullptr;
  BrandButton* button_ = nullptr;
};

}  // namespace zv
