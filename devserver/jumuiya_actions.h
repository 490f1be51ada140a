#pragma once
// Communities and the Mtaa board on the fake server: communities with an owner, leaders, members, an
// announcements channel and an invite code; neighbourhood posts with their rounded place, found within
// about 5 km, hidden after three users report them and gone when they expire.
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zv::dev {

class DevServer;
struct World;

// One recorded meeting: its name, its day as the client wrote it and who was present (user ids as text,
// in the order sent; former members stay). Seeds may give only the ids: the id is then handed out on the
// first read.
struct CommunityMeeting {
  long long id = 0;
  std::string title, heldOn;
  std::vector<std::string> present;
  CommunityMeeting() = default;
  CommunityMeeting(std::initializer_list<std::string> ids) : present(ids) {}
  // 1 when the user was present, else 0.
  std::size_t count(const std::string& userId) const;
};

struct Community {
  long long id = 0;
  std::string name, kind, description;
  std::string owner;
  std::map<std::string, std::string> leaders;  // user -> title
  std::vector<std::string> members;            // in joining order, the owner first
  std::string channel;                         // the announcements channel's conversation id
  std::string inviteCode;
  std::map<std::string, std::string> titles;     // titles of members who are not leaders
  std::map<std::string, long long> joinedAt;     // user -> microseconds since 1970
  std::vector<std::string> chats;                // attached groups and channels, in attaching order
  std::vector<CommunityMeeting> meetings;        // the recorded meetings, oldest first
  long long lastMeeting = 0;
  bool has(const std::string& userId) const;
  // "owner", "leader" or "member"; "" for someone outside.
  std::string roleOf(const std::string& userId) const;
};

struct MtaaPost {
  long long id = 0;
  std::string author;
  std::string category, body, place;
  double lat = 0, lng = 0;  // rounded to three decimals
  long long at = 0;         // microseconds since 1970
  long long until = 0;      // when it leaves the board
  std::set<std::string> reporters;
  bool deleted = false;
  bool hidden() const { return reporters.size() >= 3; }
};

struct CommunityWorld {
  long long lastId = 0;
  std::map<long long, Community> communities;
  long long lastPost = 0;
  std::map<long long, MtaaPost> posts;
  long long shift = 0;  // microseconds added to the clock (tests move time on)
  long long now() const;
  bool ready = true;  // false makes jumuiya_list answer that communities are not ready
};

CommunityWorld& communitiesOf(World& world);

// A community of the owner with its announcements channel; gives it.
Community& addCommunity(World& world, const std::string& owner, const std::string& name, const std::string& kind,
                        const std::string& description, const std::string& inviteCode);
// Adds a member (and to the announcements channel); nothing when already in.
void joinCommunity(World& world, Community& community, const std::string& userId);
// A post at a place (rounded here), written `minutesAgo` before now; gives its id.
long long addMtaaPost(World& world, const std::string& author, const std::string& category, const std::string& body,
                      const std::string& place, double lat, double lng, long long minutesAgo = 0);
// Distance in km between two positions (haversine).
double mtaaKm(double lat1, double lng1, double lat2, double lng2);

// jumuiya_list {}: {ready, list: [{id, name, kind, people}]}; jumuiya_preview {code}: {id, name, kind, people,
// description, inside}; jumuiya_join {code}: {id} (joining twice changes nothing).
// mtaa_list {lat, lng, cat}: {posts}; mtaa_post {category, body, place, lat, lng}: {id};
// mtaa_report {id, reason}; mtaa_delete {id} (own posts only).
void installJumuiyaActions(DevServer& server);

// The demo: Neema's street community with Zawadi as a leader, its link for Baraka to join, and posts
// around the demo position.
void seedJumuiyaDemo(World& world, const std::vector<std::string>& people);

// The demo position, the place the demo's fixed location gives.
inline constexpr double kDemoLat = -6.7735;
inline constexpr double kDemoLng = 39.2195;

}  // namespace zv::dev
