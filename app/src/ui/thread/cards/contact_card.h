#pragma once
// The body of a shared contact (name, number, Message and Call) and the window that picks whom to share.
#include <QAbstractListModel>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"

class QLineEdit;
class QLabel;
class QListView;

namespace zv {

class ContactCard : public QWidget {
  Q_OBJECT
 public:
  using MessageCallback = std::function<void(QString phone)>;
  ContactCard(ChatMessage message, bool own, MessageCallback onMessage, QWidget* parent = nullptr);
  void setMessage(ChatMessage message);
  QString name() const;
  QString phone() const;
  // The two buttons' places; empty when the contact has no number.
  QRect messageButton() const;
  QRect callButton() const;
  // What the buttons do.
  void _message();
  void _call();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  ChatMessage message_;
  bool own_;
  MessageCallback onMessage_;
};

// Opens the chat with the owner of a shared number, or says the number is not on Zelvoran. The number
// is looked up without its spaces; failures go to the short bar of `context`.
QCoro::Task<> _messageContact(QWidget* context, std::shared_ptr<ChatCore> core, QString phone,
                              std::function<void(QString)> onOpenChat);

struct ContactEntry {
  QString name, label, phone;
  QString key;  // label and phone, lower case, without white space: what a query is matched against
};

// Me first when I have a phone, then the direct chats of the list with a known phone, except `here`.
std::vector<ContactEntry> contactEntries(const ChatCore& core, const QString& here);
// The query as matched: trimmed, lower case, without white space.
QString contactQuery(const QString& query);
// The indexes of the entries that match the query.
std::vector<int> filterContacts(const std::vector<ContactEntry>& entries, const QString& query);

class ContactListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit ContactListModel(std::vector<ContactEntry> entries, QObject* parent = nullptr);
  void setQuery(const QString& query);
  const ContactEntry& entry(int row) const { return entries_[static_cast<size_t>(shown_[static_cast<size_t>(row)])]; }
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<ContactEntry> entries_;
  std::vector<int> shown_;
};

// The window's body: a search field and the matching entries; a tap closes the window with the entry.
class ContactWindowBody : public QWidget {
  Q_OBJECT
 public:
  ContactWindowBody(std::vector<ContactEntry> entries, QWidget* parent = nullptr);
  QLineEdit* search() const { return search_; }
  QListView* list() const { return list_; }
  ContactListModel* model() const { return model_; }
  QLabel* empty() const { return empty_; }
  void pick(int row);

 private:
  void _filter();
  QLineEdit* search_;
  QListView* list_;
  ContactListModel* model_;
  QLabel* empty_;
};

struct PickedContact {
  QString name, phone;
};
QCoro::Task<std::optional<PickedContact>> pickContact(QWidget* context, std::shared_ptr<ChatCore> core, ThreadPtr thread);

}  // namespace zv
