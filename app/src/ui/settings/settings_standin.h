#pragma once
// Stand-in for the settings screen: for now only the rows that open the account pages built so far
// (call tune, linked devices, problem report).
#include <memory>

#include "ui/frame.h"

namespace zv {

class ChatCore;

class SettingsScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit SettingsScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  void rebuild() override;

 private:
  void build();
  void open(ZvPage* page);

  std::shared_ptr<ChatCore> core_;
  QWidget* content_ = nullptr;
};

}  // namespace zv
