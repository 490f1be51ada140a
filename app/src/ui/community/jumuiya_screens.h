#pragma once
// Communities: the list of the user's communities, joining one by its invite link, and the look pieces
// every community screen shares.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/kit/frame.h"
#include "ui/community/jumuiya_parts.h"
#include "ui/kit/icons.h"
#include "ui/kit/tokens.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zv {

class BrandButton;

// Registers the community list under its neighbour name, so the main menu opens it.
void useJumuiyaScreens();

// The community list; gives the conversation the user opened inside a community, or none.
QCoro::Task<ThreadPtr> openJumuiya(QWidget* context, std::shared_ptr<ChatCore> core);
// The join page of a pasted link or code; gives what the community home closed with.
QCoro::Task<ThreadPtr> openJumuiyaLink(QWidget* context, std::shared_ptr<ChatCore> core, QString text);

// The page of one community.
ZvPage* makeJumuiyaHome(std::shared_ptr<ChatCore> core, const QString& id);
// The create page; closes with the new community's id text.
ZvPage* makeJumuiyaEdit(std::shared_ptr<ChatCore> core);

class JumuiyaListScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit JumuiyaListScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  void rebuild() override { _redraw(); }

  QCoro::Task<> _load();
  QCoro::Task<> _home(QString id);
  QCoro::Task<> _start();
  QCoro::Task<> _joinWithLink();

  const std::optional<Json>& summaries() const { return summaries_; }
  bool ready() const { return ready_; }
  const QString& error() const { return error_; }
  int loads() const { return loads_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _redraw();
  std::shared_ptr<ChatCore> core_;
  std::optional<Json> summaries_;
  bool ready_ = true;
  QString error_;
  int loads_ = 0;
  QVBoxLayout* body_ = nullptr;
  QLabel* title_ = nullptr;
};

class JumuiyaJoinScreen : public ZvPage {
  Q_OBJECT
 public:
  JumuiyaJoinScreen(std::shared_ptr<ChatCore> core, QString code, QWidget* parent = nullptr);
  void rebuild() override { _redraw(); }

  QCoro::Task<> _load();
  QCoro::Task<> _join();
  QCoro::Task<> _home(QString id);

  const std::optional<Json>& preview() const { return preview_; }
  bool busy() const { return busy_; }
  const QString& error() const { return error_; }
  const QString& code() const { return code_; }

 private:
  void _redraw();
  std::shared_ptr<ChatCore> core_;
  QString code_;
  std::optional<Json> preview_;
  bool busy_ = false;
  QString error_;
  QVBoxLayout* body_ = nullptr;
  QLabel* title_ = nullptr;
};

}  // namespace zv
