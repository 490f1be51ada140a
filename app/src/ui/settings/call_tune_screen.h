#pragma once
// The call tune page: listen to the saved tune, rename it, its two switches, remove it; choosing a new
// song (measured and cut by the host) where the host can do that.
#include <QByteArray>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "net/json.h"
#include "ui/kit/frame.h"

class QLabel;
class QLineEdit;
class QSlider;

namespace zv {

class BrandButton;
class ChatCore;
class SettingsSwitch;
class SettingsTextButton;
class ZvPressable;

// Plays a tune's WAV bytes once, from memory.
class TunePlayer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Starts playing; false when the bytes cannot be played.
  virtual bool play(const QByteArray& wav) = 0;
  virtual void stop() = 0;

 signals:
  // The play came to its end, or broke off.
  void ended();
};
using TunePlayerFactory = std::function<TunePlayer*(QObject* parent)>;
// Asks the user for an audio file; nothing when they cancel.
using TunePicker = std::function<QCoro::Task<std::optional<QString>>()>;

// Whether bytes look like WAV audio (a RIFF/WAVE header).
bool looksLikeWav(const QByteArray& bytes);

class CallTuneScreen : public ZvPage {
  Q_OBJECT
 public:
  // The player defaults to the host's audio player, the picker to the desktop's file dialog.
  explicit CallTuneScreen(std::shared_ptr<ChatCore> core, TunePlayerFactory player = {}, TunePicker picker = {},
                          QWidget* parent = nullptr);
  ~CallTuneScreen() override;

  bool busy() const { return busy_; }
  bool playing() const { return playing_; }
  const QString& error() const { return error_; }
  bool songChosen() const { return path_.has_value(); }
  int start() const { return start_; }
  double length() const { return length_; }

  QCoro::Task<> _choose();
  QCoro::Task<> _listen(bool mine);
  void _stop();
  QCoro::Task<> _save();
  QCoro::Task<> _remove();
  void setStart(int seconds);
  void rebuild() override;

 private:
  const Json* record() const;
  QCoro::Task<QByteArray> _cut();
  TunePlayer* player();
  void build();
  void refresh();
  void setError(const QString& text);

  std::shared_ptr<ChatCore> core_;
  TunePlayerFactory makePlayer_;
  TunePicker picker_;
  TunePlayer* player_ = nullptr;
  std::optional<QString> path_;
  double length_ = 0;
  int start_ = 0;
  QString name_;
  bool forMe_ = true;
  bool forCallers_ = true;
  bool busy_ = false;
  bool playing_ = false;
  QString error_;

  QWidget* content_ = nullptr;
  QLineEdit* nameField_ = nullptr;
  QLabel* startLabel_ = nullptr;
  QSlider* slider_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  SettingsTextButton* listen_ = nullptr;
  ZvPressable* chooseRow_ = nullptr;
  BrandButton* saveButton_ = nullptr;
  SettingsTextButton* removeButton_ = nullptr;
};

}  // namespace zv
