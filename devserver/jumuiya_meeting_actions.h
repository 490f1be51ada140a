#pragma once
// A community's attendance lists on the fake server, for its owner and leaders: the list with the number
// present in each, one list's present ids, saving a new list or an edit, and deleting. Members'
// `attended` and the community's `meetings` count from these lists.
namespace zv::dev {

class DevServer;

// jumuiya_meetings {id}: {meetings: [{id, title, held_on, present}]}, the latest day first;
// jumuiya_meeting_get {id, meeting}: {id, title, held_on, present: [ids]};
// jumuiya_meeting_save {id, meeting ("" for a new list), title, held_on (YYYY-MM-DD), present}: {id};
// jumuiya_meeting_delete {id, meeting}.
void installJumuiyaMeetingActions(DevServer& server);

}  // namespace zv::dev
