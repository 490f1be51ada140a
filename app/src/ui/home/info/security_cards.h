#pragma once
// The encryption card (security code, checked or not) and the disappearing-messages card of the info
// page, with their windows; and the table of cards the info page starts with.
#include <QHash>
#include <QPointer>
#include <QString>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "ui/home/info/contact_info.h"

namespace zv {

enum class VerifyStatus { NotVerified, Verified, Changed };
// The status of a mark against the code of the moment.
VerifyStatus verifyStatus(const std::optional<QString>& marked, const QString& current);

// The disappearing times offered, in order: off, 24 hours, 7 days, 90 days (seconds).
const std::vector<qint64>& disappearChoices();
// The label of a time; a time not offered reads as off.
QString disappearLabel(qint64 seconds);
// The record's time, 0 when absent or not a whole number.
qint64 disappearOf(const ChatThread& thread);
// Whether the user may change the time: always in a direct chat, owners and admins in a group.
bool mayChangeDisappear(const ChatThread& thread);

QWidget* _encryption(ContactInfoScreen& page);
QWidget* _disappear(ContactInfoScreen& page);
QCoro::Task<> _verify(QPointer<ContactInfoScreen> page, QString code);
QCoro::Task<> _chooseDisappear(QPointer<ContactInfoScreen> page, qint64 current);

// The cards of each slot the info page shows unless a test puts others in.
QHash<QString, InfoCard> builtInInfoCards();
// Puts the built-in cards in their slots of the info page.
void useInfoCards();

}  // namespace zv
