#pragma once
// The user's own corner: the profile, the language switch, a row for each of the user's own areas and
// signing out. The body of the "me" tab in the narrow layout, and a 420-wide dialog in the wide one.
#include <QByteArray>
#include <QList>
#include <QWidget>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "ui/account/account_parts.h"
#include "ui/kit/controls.h"

class QLabel;

namespace zv {

class ChatCore;
class FilterChipZv;
class ZvAvatar;

// One row of the pane: a rounded square in its gradient with a white icon, the label and a chevron
// (a danger row has its label in red and no chevron).
class _MeRow : public ZvPressable {
  Q_OBJECT
 public:
  _MeRow(ZvIcon icon, Gradient gradient, Action action, bool danger, QWidget* parent = nullptr);
  void setLabel(const QString& label);
  const QString& label() const { return label_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ZvIcon icon_;
  Gradient gradient_;
  bool danger_;
  QString label_;
};

class _MePane : public QWidget {
  Q_OBJECT
 public:
  // `changed` redraws the shell; `shrink` keeps the pane to the height of its content (the dialog);
  // `privateKey` is what the recovery code locks.
  _MePane(SetLanguage setLanguage, std::function<void()> changed, std::shared_ptr<ChatCore> core,
          std::function<QCoro::Task<>()> signOut, bool shrink, QWidget* parent = nullptr,
          QByteArray privateKey = {});
  // Draws the pane again from the profile and the language.
  void redraw();

  // Opens the profile editor; the pane and the shell redraw when it saved.
  void openProfile();
  void openSettings();
  void openEvents();
  void openBusiness();
  void openWallet();
  void makeRecoveryCode();

  // Parts, for tests.
  _MeRow* walletRow() const { return wallet_; }
  _MeRow* recoveryRow() const { return recovery_; }
  QLabel* aboutLabel() const { return about_; }
  QList<_MeRow*> rows() const { return rows_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void pickLanguage(const QString& code);
  // Opens a neighbouring screen from the navigator; the change callback runs after it closed when asked.
  void openNeighbourScreen(const QString& name, bool redrawAfter);

  SetLanguage setLanguage_;
  std::function<void()> changed_;
  std::shared_ptr<ChatCore> core_;
  std::function<QCoro::Task<>()> signOut_;
  QByteArray privateKey_;
  ZvAvatar* avatar_;
  QLabel* name_;
  QLabel* phone_;
  QLabel* about_;
  QLabel* languageLabel_;
  QLabel* footer_;
  FilterChipZv* swahili_;
  FilterChipZv* english_;
  QList<_MeRow*> rows_;
  _MeRow* profile_ = nullptr;
  _MeRow* michango_ = nullptr;
  _MeRow* events_ = nullptr;
  _MeRow* business_ = nullptr;
  _MeRow* orders_ = nullptr;
  _MeRow* daftari_ = nullptr;
  _MeRow* wallet_ = nullptr;
  _MeRow* settings_ = nullptr;
  _MeRow* recovery_ = nullptr;
  _MeRow* signOutRow_ = nullptr;
};

}  // namespace zv
