#pragma once
// Reading the fields of a request on the fake server, and the members-only check of chat actions.
#include <charconv>
#include <optional>
#include <string>
#include <utility>

#include "chat_world.h"
#include "dev_server.h"

namespace zv::dev {

// The text without blanks at either end.
inline std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A user's name; "" for an unknown user.
inline std::string userName(World& world, const std::string& userId) {
  const User* user = world.userById(userId);
  return user ? user->name : std::string();
}

// Teaches the server a table of "api" actions that run on its world.
using WorldAction = Reply (*)(World&, const Request&);
template <std::size_t N>
void handleAll(DevServer& server, const std::pair<const char*, WorldAction> (&actions)[N]) {
  for (const auto& [name, action] : actions)
    server.handle("api", name, [&server, action = action](const Request& request) { return action(server.world(), request); });
}

// A whole decimal number; 0 for anything else.
inline long long numberOf(const std::string& text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

inline std::string queryValue(const Request& request, const std::string& name) {
  const auto it = request.query.find(name);
  return it == request.query.end() ? std::string() : it->second;
}

// The JSON object of the body; an empty object when it is anything else.
inline Json bodyOf(const Request& request) {
  Json body = Json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  return body.is_object() ? body : Json::object();
}

// A text member; "" when it is absent or not a text.
inline std::string textAt(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An id member given as a text or a whole number; "" for anything else.
inline std::string idAt(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  return {};
}

// A whole-number member; none when it is absent or not a whole number.
inline std::optional<long long> wholeAt(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<long long>();
}

// A boolean member; none when it is absent or not a boolean.
inline std::optional<bool> flagAt(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// A conversation the user belongs to, or the refusal: 404 when there is no such chat, 403 for a
// user who is not a member.
struct MemberAccess {
  Conversation* conversation = nullptr;
  ChatMember* me = nullptr;
  std::optional<Reply> refusal;
};

inline MemberAccess memberAccess(World& world, const std::string& conversationId, const std::string& userId) {
  auto& conversations = chatsOf(world).conversations;
  const auto it = conversations.find(conversationId);
  if (it == conversations.end()) return {nullptr, nullptr, Reply::fail("Chat not found", 404)};
  ChatMember* me = it->second.member(userId);
  if (!me) return {nullptr, nullptr, Reply::fail("You are not in this chat", 403)};
  return {&it->second, me, std::nullopt};
}

// Owners and admins run the group's settings.
inline bool runsChat(const ChatMember& member) { return member.role == "owner" || member.role == "admin"; }

}  // namespace zv::dev
