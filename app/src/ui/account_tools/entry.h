#pragma once
// Where the account tool pages open from: a small block of rows (chat backup, number change, my data,
// deletion) that any pane can hold. Each row opens its page on the window's navigator, closing the
// window it sits in first.
#include <QWidget>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace zv {

class ChatCore;
class ZvPage;
class ZvWindowButton;

class AccountToolRows : public QWidget {
  Q_OBJECT
 public:
  // `signOut` is the app's sign-out, run once the account is deleted.
  AccountToolRows(std::shared_ptr<ChatCore> core, std::function<QCoro::Task<>()> signOut, QWidget* parent = nullptr);
  void retext();

 private:
  void open(ZvPage* page);

  std::shared_ptr<ChatCore> core_;
  std::function<QCoro::Task<>()> signOut_;
  ZvWindowButton* backup_;
  ZvWindowButton* number_;
  ZvWindowButton* data_;
  ZvWindowButton* remove_;
};

}  // namespace zv
