#pragma once
// The home shell as the start-up sees it. Plain for now: it loads the account and offers the language
// and sign-out.
#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>

#include "ui/account/login.h"
#include "ui/frame.h"

class QLabel;

namespace zv {

class FilterChipZv;
class ZvAvatar;
class ZvWindowButton;

class ChatCore;
class ZeloApi;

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
  void pickLanguage(const char* code);

  SetLanguage setLanguage_;
  std::shared_ptr<ChatCore> core_;
  std::function<QCoro::Task<>()> signOut_;
  QByteArray privateKey_;
  ZvAvatar* avatar_;
  QLabel* title_;
  QLabel* who_;
  FilterChipZv* swahili_;
  FilterChipZv* english_;
  ZvWindowButton* signOutButton_;
  bool loaded_ = false;
};

}  // namespace zv
