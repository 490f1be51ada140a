/*
 * Imitates an AI assistant with fixed sentences and a small word list, so its answers are
 * predictable and need no outside service. Each of the three handlers checks its input, then calls
 * takeAnswer() to use up one of the user's daily answers, and only then builds the text. That
 * order matters: a badly formed request is refused without costing an answer. The daily counts
 * live in the AssistantWorld, which assistantOf() creates on first use.
 */
#include "assistant_actions.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <sstream>

#include "dev_server.h"
#include "request_fields.h"

namespace zv::dev {

namespace {

constexpr std::size_t kAssistantDetailsMax = 600;
// The refusal in summary() spells this number out, so the two have to change together.
constexpr std::size_t kAssistantMessagesMax = 200;
constexpr std::size_t kAssistantTextMax = 4000;

bool swahiliAsked(const Json& body) { return textAt(body, "lang") == "sw"; }

std::string assistantToday() {
  using namespace std::chrono;
  // The clock is read in UTC, so a new day, and with it a fresh allowance, begins at midnight UTC
  // and not at the user's local midnight.
  const year_month_day today{floor<days>(system_clock::now())};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(today.year()), unsigned(today.month()), unsigned(today.day()));
  return text;
}

// Takes one of the user's answers of the day; the refusal when the assistant is off or none is left.
std::optional<Reply> takeAnswer(World& world, const Request& request, int& left) {
  // The assistant is off unless the user's `extra` record switches it on; a missing entry counts
  // as off.
  const User* user = world.userById(request.user);
  if (!user || user->extra.value("assistant", false) != true)
    return Reply::fail("Vadazade is not on for this account.", 403);
  AssistantWorld& assistant = assistantOf(world);
  const std::string today = assistantToday();
  // A user's first request finds an empty text here, which differs from any date, so first use and
  // a new day are handled by the same reset.
  if (assistant.day[request.user] != today) {
    assistant.day[request.user] = today;
    assistant.used[request.user] = 0;
  }
  // A reference into the map, so the increment below is what gets remembered. With perDay at 3 and
  // two used, this request makes it 3 and leaves 0, and the next one gets the 429.
  int& used = assistant.used[request.user];
  if (used >= assistant.perDay)
    return Reply::fail("You have used today's answers from Vadazade. Try again tomorrow.", 429);
  ++used;
  left = assistant.perDay - used;
  return std::nullopt;
}

std::string cut(const std::string& text, std::size_t most) {
  if (text.size() <= most) return text;
  // `most` counts bytes. If the cut would fall inside a character, `end` moves back to its lead
  // byte: with a limit of 120 and a two-byte character at positions 119 and 120, 119 bytes are
  // kept. The dots come on top of the limit.
  std::size_t end = most;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // whole UTF-8 characters
  return text.substr(0, end) + "...";
}

Reply summary(World& world, const Request& request) {
  const Json body = bodyOf(request);
  // Membership is checked first, so someone outside the conversation learns nothing about the rest
  // of the request.
  const MemberAccess access = memberAccess(world, idAt(body, "conv"), request.user);
  if (access.refusal) return *access.refusal;
  const auto items = body.find("messages");
  if (items == body.end() || !items->is_array() || items->empty()) return Reply::fail("messages are needed");
  if (items->size() > kAssistantMessagesMax) return Reply::fail("At most 200 messages");
  std::vector<std::string> people;
  std::string last;
  for (const Json& item : *items) {
    if (!item.is_object()) return Reply::fail("Each message needs from, text and at");
    const std::string from = textAt(item, "from");
    // Names are kept once each, in order of first appearance.
    if (!from.empty() && std::find(people.begin(), people.end(), from) == people.end()) people.push_back(from);
    const std::string text = trimmed(textAt(item, "text"));
    // Messages without text do not replace `last`, so the quote comes from the latest one that has
    // words. They still count in the number reported.
    if (!text.empty()) last = text;
  }
  int left = 0;
  if (auto refusal = takeAnswer(world, request, left)) return *refusal;
  std::string who;
  // At most four writers are named, to keep the sentence short; further ones are left out without
  // a remark.
  for (std::size_t i = 0; i < people.size() && i < 4; ++i) who += (i ? ", " : "") + people[i];
  const std::string count = std::to_string(items->size());
  std::string text = swahiliAsked(body)
                         ? "Vadazade amesoma ujumbe " + count + ". Walioandika: " + who + ". Ujumbe wa mwisho: \"" +
                               cut(last, 120) + "\""
                         : "Vadazade read " + count + " messages. Written by: " + who + ". The last one: \"" +
                               cut(last, 120) + "\"";
  return Reply::ok({{"text", text}, {"left_today", left}});
}

Reply reminder(World& world, const Request& request) {
  const Json body = bodyOf(request);
  static const std::set<std::string> kinds = {"michango", "mchezo", "deni", "other"};
  const std::string kind = textAt(body, "kind");
  if (!kinds.count(kind)) return Reply::fail("kind must be michango, mchezo, deni or other");
  const std::string details = trimmed(textAt(body, "details"));
  if (details.empty()) return Reply::fail("Write who it is for and what it is about.");
  // The limit is meant in characters but size() gives bytes. A UTF-8 character takes up to four,
  // so 600 characters always fit within these 2400 bytes, while plain ASCII text may run to 2400
  // characters.
  if (details.size() > kAssistantDetailsMax * 4) return Reply::fail("details are too long");
  int left = 0;
  if (auto refusal = takeAnswer(world, request, left)) return *refusal;
  const bool sw = swahiliAsked(body);
  std::string about;
  if (kind == "michango") about = sw ? "michango" : "the contribution";
  else if (kind == "mchezo") about = sw ? "mchezo wetu" : "our mchezo round";
  else if (kind == "deni") about = sw ? "deni" : "the money owed";
  else about = sw ? "malipo" : "the payment";
  const std::string text =
      sw ? "Habari! Natumaini uko salama. Kwa heshima, nakukumbusha kuhusu " + about + ": " + details +
               ". Tafadhali nijulishe ukishalipa. Asante sana!"
         : "Hello! I hope you are well. A kind reminder about " + about + ": " + details +
               ". Please let me know once it is paid. Thank you very much!";
  return Reply::ok({{"text", text}, {"left_today", left}});
}

// A few words each way, enough for the demo's messages; other words stay as they are.
std::string translateWords(const std::string& text, bool toEnglish) {
  static const std::vector<std::pair<std::string, std::string>> words = {
      {"habari", "hello"},      {"asante", "thank you"}, {"sana", "very much"}, {"karibu", "welcome"},
      {"kesho", "tomorrow"},    {"leo", "today"},        {"nzuri", "good"},     {"rafiki", "friend"},
      {"tuonane", "see you"},   {"umefika", "you arrived"}, {"salama", "safely"}, {"ndiyo", "yes"},
      {"hapana", "no"},         {"mchango", "contribution"}, {"mwezi", "month"}, {"kikundi", "group"},
      {"na", "and"},            {"ni", "is"},            {"kwa", "for"},        {"familia", "family"},
      {"siku", "day"},          {"yangu", "my"},         {"kuzaliwa", "birth"}, {"ya", "of"}};
  std::istringstream in(text);
  std::string word, out;
  // Reading by words drops the original spacing: line breaks and repeated spaces come out as one
  // space.
  while (in >> word) {
    std::string bare, tail;
    // Letters are looked up and everything else is put back after them. "Asante!" splits into
    // "Asante" and "!", is found as "asante" and comes out as "Thank you!". A number has no
    // letters and passes through unchanged.
    for (char c : word) (std::isalpha(static_cast<unsigned char>(c)) ? bare : tail) += c;
    std::string lower = bare;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::string changed = bare;
    for (const auto& [swahili, english] : words) {
      if (toEnglish && lower == swahili) changed = english;
      // A single word can never equal an entry of several words, so "thank you" and its like are
      // translated only towards English.
      if (!toEnglish && lower == english) changed = swahili;
    }
    // A capital first letter stays capital.
    if (changed != bare && !bare.empty() && std::isupper(static_cast<unsigned char>(bare[0])))
      changed[0] = char(std::toupper(static_cast<unsigned char>(changed[0])));
    if (!out.empty()) out += ' ';
    out += changed + tail;
  }
  return out;
}

Reply translate(World& world, const Request& request) {
  const Json body = bodyOf(request);
  const std::string text = textAt(body, "text");
  const std::string to = textAt(body, "to");
  // Trimming serves this test alone; the text is translated as it was sent.
  if (trimmed(text).empty()) return Reply::fail("text is needed");
  if (text.size() > kAssistantTextMax) return Reply::fail("The text is too long to translate.");
  if (to != "en" && to != "sw") return Reply::fail("to must be en or sw");
  int left = 0;
  if (auto refusal = takeAnswer(world, request, left)) return *refusal;
  return Reply::ok({{"text", translateWords(text, to == "en")}, {"left_today", left}});
}

}  // namespace

AssistantWorld& assistantOf(World& world) {
  if (!world.assistant) world.assistant = std::make_shared<AssistantWorld>();
  return *world.assistant;
}

void installAssistantActions(DevServer& server) {
  static const std::pair<const char*, WorldAction> actions[] = {
      {"assistant_summary", summary},
      {"assistant_reminder", reminder},
      {"assistant_translate", translate},
  };
  handleAll(server, actions);
}

}  // namespace zv::dev
