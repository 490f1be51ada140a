#pragma once
// The sign-in page and the home shell as the start-up sees them. Both are plain for now: the sign-in
// page offers the language, the shell loads the account and offers sign-out.
#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>

#include "ui/frame.h"

class QLabel;
class QPushButton;

namespace zv {

class ChatCore;
class ZeloApi;

using SetLanguage = std::function<void(const QString& code)>;
using ApiFactory = std::function<std::shared_ptr<ZeloApi>(std::optional<QString> token)>;
using SignedIn = std::function<QCoro::Task<>(QString token, QString userId, QByteArray privateKey)>;

class LoginScreen : public ZvPage {
  Q_OBJECT
 public:
  LoginScreen(ApiFactory newApi, SignedIn onSignedIn, SetLanguage setLanguage, QWidget* parent = nullptr);
  void rebuild() override;

 private:
  ApiFactory newApi_;
  SignedIn onSignedIn_;
  SetLanguage setLanguage_;
  QLabel* title_;
  QLabel* note_;
  QPushButton* language_;
};

class HomeShell : public ZvPage {
  Q_OBJECT
 public:
  HomeShell(SetLanguage setLanguage, std::shared_ptr<ChatCore> core, std::function<QCoro::Task<>()> signOut,
            QByteArray privateKey, QWidget* parent = nullptr);
  ~HomeShell() override;
  void rebuild() override;
  ChatCore& core() const { return *core_; }
  bool loaded() const { return loaded_; }
  // Opens a conversation by id once the first load is done (notifications use it).
  QCoro::Task<> openChatById(QString id);

 private:
  QCoro::Task<> open();
  void onProblem(std::exception_ptr error);

  SetLanguage setLanguage_;
  std::shared_ptr<ChatCore> core_;
  std::function<QCoro::Task<>()> signOut_;
  QByteArray privateKey_;
  QLabel* title_;
  QLabel* who_;
  QPushButton* language_;
  QPushButton* signOutButton_;
  bool loaded_ = false;
};

}  // namespace zv
