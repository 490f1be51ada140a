#pragma once
// Account actions on the fake server: my data (everything kept about the account), the two steps of a
// number change (the SMS code goes to the new number, as for sign-in) and deleting the account, after
// which its sign-in fails.
namespace zv::dev {

class DevServer;

void installDataActions(DevServer& server);

}  // namespace zv::dev
