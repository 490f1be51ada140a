#pragma once
// The user's own corner: the profile, the language switch and signing out. A plain version for now:
// the body of the "me" tab in the narrow layout, and a dialog in the wide one.
#include <QWidget>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "ui/account/login.h"

class QLabel;

namespace zv {

class ChatCore;
class FilterChipZv;
class ZvAvatar;
class ZvWindowButton;

class _MePane : public QWidget {
  Q_OBJECT
 public:
  // `changed` redraws the shell; `shrink` keeps the pane to the height of its content (the dialog).
  _MePane(SetLanguage setLanguage, std::function<void()> changed, std::shared_ptr<ChatCore> core,
          std::function<QCoro::Task<>()> signOut, bool shrink, QWidget* parent = nullptr);
  // Draws the pane again from the profile and the language.
  void redraw();

  // Opens the profile editor; the pane and the shell redraw when it saved.
  void openProfile();
  void openSettings();
  void openEvents();
  void openBusiness();

 private:
  void pickLanguage(const QString& code);

  SetLanguage setLanguage_;
  std::function<void()> changed_;
  std::shared_ptr<ChatCore> core_;
  std::function<QCoro::Task<>()> signOut_;
  ZvAvatar* avatar_;
  QLabel* name_;
  QLabel* phone_;
  QLabel* languageLabel_;
  FilterChipZv* swahili_;
  FilterChipZv* english_;
  ZvWindowButton* signOutButton_;
  ZvWindowButton* profileButton_;
  ZvWindowButton* settingsButton_;
  ZvWindowButton* eventsButton_ = nullptr;
  ZvWindowButton* michangoButton_ = nullptr;
  ZvWindowButton* businessButton_ = nullptr;
  ZvWindowButton* ordersButton_ = nullptr;
};

}  // namespace zv
