#pragma once
// The first screen (the logo alone) and the screen that asks for an update.
#include <functional>

#include "ui/kit/frame.h"

class QLabel;

namespace zv {

class StartScreen : public ZvPage {
  Q_OBJECT
 public:
  // begin runs once, when the screen is first shown.
  explicit StartScreen(std::function<void()> begin, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void runBegin();
  std::function<void()> begin_;
  QLabel* logo_;
  bool logoRead_ = false;
};

class UpdateScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit UpdateScreen(QWidget* parent = nullptr);
  void rebuild() override;

 private:
  QLabel* text_;
};

}  // namespace zv
