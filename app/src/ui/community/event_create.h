#pragma once
// The form that posts an event card into a group.
#include <QDate>
#include <QPointer>
#include <QString>
#include <QTime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/community/event_parts.h"
#include "ui/kit/form_column.h"
#include "ui/kit/frame.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace zv {

class BrandButton;

// The picture chooser of the form: a file path, or none when cancelled.
using EventCoverPicker = std::function<QCoro::Task<std::optional<QString>>()>;

// The data URI of a picture's bytes: PNG when the first two bytes are 0x89 and "P", else JPEG.
QString eventCoverUri(const QByteArray& bytes);
// A picture file scaled down to at most 1200 x 1200 and encoded again at quality 80, PNG staying PNG;
// none when the file cannot be read as a picture.
std::optional<QByteArray> prepareEventCover(const QString& path);
// The local start in the form "YYYY-MM-DD HH:MM".
QString eventStartText(QDate day, QTime time);

// The form that posts an event card into a group.
class CreateEventScreen : public EventsPage {
  Q_OBJECT
 public:
  CreateEventScreen(std::shared_ptr<ChatCore> core, ThreadPtr conversation = nullptr, EventCoverPicker picker = {},
                    QWidget* parent = nullptr);
  const std::vector<ThreadPtr>& groups() const { return groups_; }
  const QString& conversationId() const { return conv_; }
  const QString& kind() const { return kind_; }
  QDate day() const { return day_; }
  QTime time() const { return time_; }
  const QString& cover() const { return cover_; }
  const QString& error() const { return errors_.error(); }
  bool busy() const { return busy_; }

  void setKind(const QString& key);
  void setConversation(const QString& id);
  void setDay(QDate day);
  void setTime(QTime time);
  void setCollect(bool on);
  void setNetwork(const QString& key);
  // The request of the current form (the checks aside).
  Json body() const;
  // The first failed check's text; none when the form may be sent.
  std::optional<QString> check() const;
  void rebuild() override;

  QCoro::Task<> _post();
  QCoro::Task<> _pickCover();
  QCoro::Task<> _pickDay();
  QCoro::Task<> _pickTime();

 private:
  void build();
  void refresh();
  void setError(const QString& text);
  // Shows the error as it stands, without drawing the form again.
  void _showError();

  std::shared_ptr<ChatCore> core_;
  bool fromConversation_;
  EventCoverPicker picker_;
  std::vector<ThreadPtr> groups_;
  QString conv_;
  QString kind_ = QStringLiteral("harusi");
  QDate day_;
  QTime time_{16, 0};
  QString cover_;
  bool collect_ = false;
  QString network_ = QStringLiteral("mpesa");
  bool busy_ = false;
  FormSend errors_{this, [this] { _showError(); }};
  QPointer<QLabel> errorLine_;
  // The typed texts live across drawings.
  QLineEdit* label_;
  QLineEdit* title_;
  QLineEdit* venue_;
  QPlainTextEdit* details_;
  QLineEdit* target_;
  QLineEdit* perPerson_;
  QLineEdit* number_;
  QPointer<BrandButton> post_;
};

// Registers the event card form, opened from a group's attach panel.
void useCreateEvent();

}  // namespace zv
