#pragma once
// Vadazade, the assistant: a summary of a group's recent messages, a polite payment reminder written
// from a few words, and a translation of one message between Swahili and English. Nothing leaves the
// device before the user agrees once on this device; the answers show in one sheet.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"

class QWidget;

namespace zv {

// Registers the three tools under their neighbour names (the chat menu, the message menu, the attach menu).
void useAssistant();

inline constexpr int kCatchUpMost = 200;
inline constexpr int kCatchUpLeast = 3;
inline constexpr int kReminderDetailsMost = 600;

// "sw" when the app language is Swahili, else "en".
QString _lang();
// The messages a summary reads: the texts that are not blank and every poll, the last 200 of them.
std::vector<ChatMessage> catchUpMessages(const ChatThread& thread);
// One message item of the summary: from, text (polls and announcements spelled out), at.
Json catchUpItem(const ChatCore& core, const ChatMessage& message);
// Where a translation goes: "en" for text holding one of the listed Swahili words, else "sw".
QString translateTarget(const QString& text);
// The reminder kinds in the order of their chips.
const QStringList& reminderKinds();
QString reminderKindLabel(const QString& kind);

// True when consent is stored or just given.
QCoro::Task<bool> _agree(QWidget* context);
QCoro::Task<> catchUp(QWidget* context, std::shared_ptr<ChatCore> core, ThreadPtr thread);
QCoro::Task<> translateMessage(QWidget* context, std::shared_ptr<ChatCore> core, ChatMessage message);
QCoro::Task<> writeReminder(QWidget* context, std::shared_ptr<ChatCore> core, std::function<void(QString)> insert);
// The answer sheet; completes when it closes.
QCoro::Task<> _answer(QWidget* context, QString title, Json reply, std::function<void(QString)> insert = {});

}  // namespace zv
