#pragma once
// The emergency alert on the fake server: choosing emergency contacts and sending the alert.
namespace zv::dev {

class DevServer;

// tool_sos_contacts {users: at most 3 user ids}: {sos: the stored list}. tool_sos_alert {}: {rang,
// people, sms}, where people counts the contacts and rang and sms the contacts who have written to the
// sender in their direct chat.
void installSosActions(DevServer& server);

}  // namespace zv::dev
