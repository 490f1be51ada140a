#pragma once
// Money in a group on the fake server:
// - `michango_split` {conv, title, total, members, network, number}: a Michango in the group with a
//   `split` map; each picked member owes their part (a pledge of ceil(total / (members + 1))), paid back
//   to the organiser's number through the usual Michango ways; a card in the chat.
// - `michango_upatu_create` {conv, title, amount, every, start, order, draw}: a Mchezo, a Michango with
//   an `upatu` map whose rounds fall due from `start` every week or month, in the order given or drawn
//   at random; nobody pays automatically at first; a card in the chat.
// Both, like `michango_create`, make one card per `client_ref` (runCreateOnce): a repeat gets the first
// reply and makes no second card; a request without one makes a card every time.
#include <string>

namespace zv::dev {

class DevServer;

void installPesaGroupActions(DevServer& server);

// The date `steps` weeks or months after a year-month-day text (a month's end held at the month's last
// day); "" when the text is no date.
std::string roundDate(const std::string& start, bool weekly, long long steps);

}  // namespace zv::dev
