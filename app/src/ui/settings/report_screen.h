#pragma once
// The problem report form: a topic, what happened, and whether to add which app it came from.
#include <QList>
#include <array>
#include <memory>

#include <qcoro/qcorotask.h>

#include "ui/kit/frame.h"

class QCheckBox;
class QPlainTextEdit;

namespace zv {

class BrandButton;
class ChatCore;
class FilterChipZv;

class ReportScreen : public ZvPage {
  Q_OBJECT
 public:
  // The longest description sent.
  static constexpr int kMessageMax = 3000;
  // The topics in the order shown: value, English, Swahili.
  struct Topic {
    const char* value;
    const char* english;
    const char* swahili;
  };
  static const std::array<Topic, 5>& topics();
  // The device line added to a report while the box is ticked.
  static QString deviceLine();

  explicit ReportScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);

  const QString& topic() const { return topic_; }
  void setTopic(const QString& value);
  bool sending() const { return sending_; }
  QCoro::Task<> _send();
  void rebuild() override;

 private:
  void build();
  void refresh();

  std::shared_ptr<ChatCore> core_;
  QString topic_ = QStringLiteral("bug");
  QString message_;
  bool device_ = true;
  bool sending_ = false;
  QWidget* content_ = nullptr;
  QPlainTextEdit* field_ = nullptr;
  QCheckBox* deviceBox_ = nullptr;
  BrandButton* sendButton_ = nullptr;
  QList<FilterChipZv*> chips_;
};

}  // namespace zv
