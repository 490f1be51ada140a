#pragma once
// The home shell's state that the layout, the chat list column and the panes read and set.
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

#include "ui/kit/pane_hook.h"

namespace zv {

struct HomeShellState {
  QString _tab = QStringLiteral("chats");  // "chats", "groups", "channels", "calls" or "me"
  QHash<QString, QString> _filterOf{{QStringLiteral("chats"), QStringLiteral("all")},
                                    {QStringLiteral("groups"), QStringLiteral("all")},
                                    {QStringLiteral("channels"), QStringLiteral("all")}};
  QString _search;
  bool _loaded = false;
  bool _polling = false;
  QString _problemText;
  QString _openId;  // the conversation shown beside the list ("" for none)
  int _ticks = 0;
  bool _showArchived = false;
  std::optional<QSet<QString>> _selection;
  std::optional<QString> _closedAnnouncement;
  bool _announceRead = false;

  QString filterOf(const QString& tab) const { return _filterOf.value(tab, QStringLiteral("all")); }
};

// The tab a conversation belongs to: "groups", "channels" or "chats".
inline QString tabOfType(const QString& type) {
  if (type == QLatin1String("group")) return QStringLiteral("groups");
  if (type == QLatin1String("channel")) return QStringLiteral("channels");
  return QStringLiteral("chats");
}

}  // namespace zv
