#pragma once
// The texts and choices of the Michango card, page, list and creation form, kept apart from the
// widgets so each rule can be checked on its own.
#include <QDate>
#include <QHash>
#include <QString>
#include <optional>
#include <vector>

#include "net/json.h"
#include "money/michango.h"

namespace zv {

// ---- card and page ----

// The card's pill: "Paid" for a paid request (even when closed), "Cancelled" for another closed request,
// "Closed" for a closed Michango, else "".
QString michangoPill(const MichangoStates& s);
// The line under a request's amount, by who looks: the organiser, the payer or anyone else.
QString requestLine(const MichangoStates& s, const QString& organiserName);
// The user's own standing on the card, the first rule that holds; "" when none does.
QString michangoMyLine(const Json& record, const MichangoStates& s);
// The organiser's link to the payments that wait: "<n> payment(s) to confirm".
QString claimsLinkText(qint64 n);
// The progress as a whole percentage, halves away from zero.
int progressPercent(double progress);
// "<n> person" / "<n> people"; "Watu <n>".
QString peopleCount(qint64 n);
// The page's first header line: kind, "by", the organiser (or "you"), and the closed ending.
QString michangoHeaderLine(const Json& record, const MichangoStates& s);
// Labels of a contribution's method and of a status other than "confirmed"; another value unchanged.
QString contributionMethodLabel(const QString& method);
QString contributionStatusLabel(const QString& status);
// The contributions the page lists: confirmed ones and the user's own, in list order. The items stay in
// the record, which must outlive the list.
std::vector<const Json*> listedContributions(const Json& record);
// The claimed contributions the organiser confirms or rejects, in list order, likewise.
std::vector<const Json*> claimedContributions(const Json& record);

// ---- list ----

// The records of one chat (or all of them), newest first by `created_at` compared as text.
std::vector<Json> michangoListRecords(const QHash<QString, Json>& cache, const std::optional<QString>& conversationId);
// A row's subtitle: the kind label, the chat's name (all chats only, when known) and "Closed".
QString michangoListSubtitle(const Json& record, const QString& chatName, bool allChats);

// ---- creation form ----

struct MichangoForm {
  bool request = false;
  QString title, description, target, perPerson;
  std::optional<QDate> deadline;
  QString network = QStringLiteral("mpesa");
  QString number, name;
  bool showAmounts = true;
};
// The first failed check, in order, or "" when the form may be sent.
QString michangoFormCheck(const MichangoForm& form);
// The body of `michango_create`, its keys in order.
Json michangoCreateBody(const MichangoForm& form, const QString& conversationId);
// The receiving number after the network changes from `before` to `after`, my phone being `myPhone`.
QString numberAfterNetworkSwap(const QString& before, const QString& after, const QString& number,
                               const QString& myPhone);
bool isPhoneNetwork(const QString& code);
// The number field's label for a network.
QString networkNumberLabel(const QString& code);
// The closing-date button: "Closing date (optional)" or "Closing date: d/m/yyyy".
QString closingDateLabel(const std::optional<QDate>& day);
// The dates the picker offers: today to a year on, and where it opens.
struct ClosingDateRange {
  QDate first, last, start;
};
ClosingDateRange closingDateRange(const QDate& today, const std::optional<QDate>& chosen);

}  // namespace zv
