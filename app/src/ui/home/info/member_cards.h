#pragma once
// The members card of a group (or the followers way of a channel), the member menu, the add-members
// window and the invite-link card of the info page.
#include <QPointer>
#include <QWidget>
#include <vector>

#include <qcoro/qcorotask.h>

#include "ui/home/info/contact_info.h"
#include "ui/kit/tap_rows.h"

namespace zv {

// 0 for the user, 1 an owner, 2 an admin, 3 anyone else.
int memberRank(const Json& member, const QString& myId);
// The members of a group by rank; entries that are not maps are left out.
std::vector<Json> rankedMembers(const ChatThread& thread, const QString& myId);
// The name of a member: "You" for the user, else saved_name, else name, else empty.
QString memberLabel(const Json& member, const QString& myId);
// The link of an invite code: join for a group, follow for a channel; empty without a code.
QString inviteLinkOf(const ChatCore& core, const ChatThread& thread);

// The members of a group as one painted list: only the rows in sight are drawn, so a large group opens
// at once. A tap on another member's row calls onTap with the entry.
class MemberList : public TapRows {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 54;
  MemberList(std::shared_ptr<ChatCore> core, std::vector<Json> members, std::function<void(Json)> onTap,
             QWidget* parent = nullptr);
  int count() const { return int(members_.size()); }
  QStringList labels() const;
  // Taps the row of a member id, as a click does.
  void tapMember(const QString& id);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int) const override { return count() * kRowHeight; }
  QSize sizeHint() const override { return {320, heightForWidth(320)}; }

 protected:
  int rowCount() const override { return count(); }
  void tapRow(int index) override;
  void paintRow(QPainter& p, int index, const QRect& box) override;

 private:
  std::shared_ptr<ChatCore> core_;
  std::vector<Json> members_;
  std::function<void(Json)> onTap_;
};

QWidget* _members(ContactInfoScreen& page);
QWidget* _invite(ContactInfoScreen& page);
QCoro::Task<> _memberMenu(QPointer<ContactInfoScreen> page, Json member);
QCoro::Task<> _addMembers(QPointer<ContactInfoScreen> page);

}  // namespace zv
