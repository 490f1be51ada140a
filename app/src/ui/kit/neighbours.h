#pragma once
// Screens of other parts of the app, opened by name. A part registers its screen with setNeighbour;
// until then a plain page names the screen and closes with nothing.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"

class QWidget;

namespace zv {

// What a neighbouring screen gets; each screen reads what it needs.
struct NeighbourArgs {
  std::shared_ptr<ChatCore> core;
  ThreadPtr thread;
  std::optional<ChatMessage> message;
  // The chat-level action handler, for screens that offer chat actions (the info page).
  std::function<QCoro::Task<>(ThreadPtr, QString)> onAction;
  // Values a screen needs beyond these (the status viewer: "user_id" and "name").
  QVariantMap extra{};
};

// Opens the screen over `context` and gives what it closed with (a conversation or message id, or
// nothing).
using NeighbourScreen = std::function<QCoro::Task<QVariant>(QWidget* context, NeighbourArgs args)>;

// The names used so far.
namespace neighbour {
inline const QString contactInfo = QStringLiteral("ContactInfoScreen");
inline const QString searchInChat = QStringLiteral("searchInChat");
inline const QString catchUp = QStringLiteral("catchUp");
inline const QString michangoList = QStringLiteral("MichangoListScreen");
inline const QString pickFolders = QStringLiteral("pickFolders");
inline const QString askRemind = QStringLiteral("askRemind");
inline const QString translateMessage = QStringLiteral("translateMessage");
inline const QString sendMoney = QStringLiteral("SendMoneyScreen");
// Opened from the attach panel.
inline const QString startGame = QStringLiteral("startGame");
inline const QString createEvent = QStringLiteral("CreateEventScreen");
inline const QString shop = QStringLiteral("ShopScreen");
inline const QString newDebt = QStringLiteral("DebtNewScreen");
// Opened from the main menu.
inline const QString openJumuiya = QStringLiteral("openJumuiya");
inline const QString openDharura = QStringLiteral("openDharura");
inline const QString openBroadcasts = QStringLiteral("openBroadcasts");
inline const QString reminders = QStringLiteral("RemindersScreen");
inline const QString football = QStringLiteral("FootballScreen");
inline const QString memories = QStringLiteral("MemoriesScreen");
inline const QString mtaa = QStringLiteral("MtaaScreen");
inline const QString nearby = QStringLiteral("NearbyScreen");
inline const QString wallet = QStringLiteral("WalletScreen");
inline const QString myQr = QStringLiteral("MyQrScreen");
// Opened from the pay-by-scan page: "need" is the amount the wallet lacks.
inline const QString topUp = QStringLiteral("TopUpScreen");
// A scanned shop link of the app's own, opened in place of the scanner: "link" is the text; gives true
// when it was such a link.
inline const QString scannedShopLink = QStringLiteral("scannedShopLink");
// Status items, opened from the status row.
inline const QString statusViewer = QStringLiteral("StatusViewer");
inline const QString addStatus = QStringLiteral("AddStatusScreen");
}  // namespace neighbour

// Registers the screen of a name; an empty screen puts the stand-in back.
void setNeighbour(const QString& name, NeighbourScreen screen);
// The names that have a screen registered, sorted.
QStringList neighbourNames();
// Opens the screen of a name: pushed on the navigator over `context`, or as a window where there is
// no navigator. Never throws for the stand-in.
QCoro::Task<QVariant> openNeighbour(QWidget* context, QString name, NeighbourArgs args);

}  // namespace zv

// Screens hand a conversation back in a QVariant.
Q_DECLARE_METATYPE(zv::ThreadPtr)
