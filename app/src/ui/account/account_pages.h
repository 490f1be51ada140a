#pragma once
// Three account pages: downloading my data, moving the account to a new number, and deleting it.
#include <QCheckBox>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "ui/account/tool_page.h"

namespace zv {

class AccountField;
class BrandButton;
class ChatCore;
class CodeField;

// The server's JSON of everything it keeps about the account, saved as a file.
class MyDataScreen : public ToolPage {
  Q_OBJECT
 public:
  explicit MyDataScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  bool busy() const { return busy_; }
  QString error() const;
  QCoro::Task<> _download();

 protected:
  void retext() override;

 private:
  std::shared_ptr<ChatCore> core_;
  bool busy_ = false;
  QLabel* intro_;
  AccountField* password_;
  BrandButton* button_;
};

// Two steps: the new number and the password, then the code sent by SMS to the new number.
class ChangeNumberScreen : public ToolPage {
  Q_OBJECT
 public:
  explicit ChangeNumberScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  bool busy() const { return busy_; }
  QString error() const;
  // The second step: a change was started (even when the server named no ticket).
  bool codeStep() const { return ticket_.has_value(); }
  QCoro::Task<> _go();

 protected:
  void retext() override;

 private:
  void showStep();

  std::shared_ptr<ChatCore> core_;
  bool busy_ = false;
  std::optional<QString> ticket_;
  QString shownPhone_;
  QLabel* intro_;
  AccountField* phone_;
  AccountField* password_;
  CodeField* code_;
  BrandButton* button_;
};

class DeleteAccountScreen : public ToolPage {
  Q_OBJECT
 public:
  // `onDeleted` runs once the server deleted the account (the app's sign-out).
  DeleteAccountScreen(std::shared_ptr<ChatCore> core, std::function<QCoro::Task<>()> onDeleted,
                      QWidget* parent = nullptr);
  bool busy() const { return busy_; }
  QString error() const;
  QCoro::Task<> _delete();

 protected:
  void retext() override;

 private:
  void refreshButton();

  std::shared_ptr<ChatCore> core_;
  std::function<QCoro::Task<>()> onDeleted_;
  bool busy_ = false;
  QLabel* lead_;
  std::vector<QLabel*> losses_;
  QLabel* note_;
  AccountField* password_;
  QCheckBox* understand_;
  ZvPressable* button_;
};

}  // namespace zv
