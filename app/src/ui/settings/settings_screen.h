#pragma once
// The settings page: language, theme, alerts, privacy, chat and data settings, and the way to the
// security, account and help pages.
#include <QPointer>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "net/json.h"
#include "ui/account/account_parts.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"

class QLabel;
class QScrollArea;

namespace zv {

class ChatCore;

// This month's data use and the media cache on this device; "Free this space" empties the cache.
class _DataUseRow : public QWidget {
  Q_OBJECT
 public:
  explicit _DataUseRow(QWidget* parent = nullptr);
  // The bytes in the media cache; -1 until measured.
  qint64 cacheBytes() const { return cache_; }
  void freeSpace();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void _measure();
  void redraw();
  qint64 cache_ = -1;
  bool asked_ = false;
  QLabel* title_;
  QLabel* sub_;
  QLabel* kept_;
  QWidget* free_;
};

class SettingsScreen : public ZvPage {
  Q_OBJECT
 public:
  enum class Alerts { NotAsked, Allowed, Blocked };

  SettingsScreen(std::shared_ptr<ChatCore> core, SetLanguage setLanguage, std::function<QCoro::Task<>()> onSignOut,
                 QWidget* parent = nullptr);
  void rebuild() override;

  Alerts alerts() const { return alerts_; }
  // Sends one privacy change; the page shows the profile of the reply.
  QCoro::Task<> _privacy(Json change);
  QCoro::Task<> _testAlert();
  QCoro::Task<> _allowAlerts();
  void _checkAlerts();

 private:
  void build();
  // Opens a page of the account over this one; `redraw` draws this page again when it closes.
  void openPage(ZvPage* page, bool redraw = false);
  void _open(const QString& page);

  std::shared_ptr<ChatCore> core_;
  SetLanguage setLanguage_;
  std::function<QCoro::Task<>()> onSignOut_;
  Alerts alerts_ = Alerts::NotAsked;
  QWidget* content_ = nullptr;
  QPointer<QScrollArea> scroll_;
};

}  // namespace zv
