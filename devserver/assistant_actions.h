#pragma once
// The assistant on the fake server: canned answers for the summary, reminder and translation actions,
// with a daily number of answers per user counting down. No outside service is asked.
#include <map>
#include <string>

namespace zv::dev {

class DevServer;
struct World;

struct AssistantWorld {
  int perDay = 20;                        // answers a user gets each day
  std::map<std::string, int> used;        // user -> answers given today
  std::map<std::string, std::string> day; // user -> the day those were counted (YYYY-MM-DD, UTC)
};

AssistantWorld& assistantOf(World& world);

// assistant_summary {conv, messages [{from, text, at}], lang}; assistant_reminder {kind, details, lang};
// assistant_translate {text, to, lang}: each {text, left_today}. Only accounts with the assistant on;
// a failure ("You have used today's answers...") once the day's answers are gone.
void installAssistantActions(DevServer& server);

}  // namespace zv::dev
