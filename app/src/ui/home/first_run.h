#pragma once
// What the shell completes after its first load: the user's name when the profile has none, then the
// offer of a recovery code, which locks the private key under a code only the user keeps.
#include <QByteArray>
#include <QString>
#include <memory>
#include <utility>

#include <qcoro/qcorotask.h>

#include "net/json.h"

class QWidget;

namespace zv {

class ChatCore;

// Whether the shell asks its first-run questions at all (on by default; tests of other screens turn it off).
bool& firstRunQuestions();

// A typed name split at runs of white space: the first piece, and the others joined by one blank.
std::pair<QString, QString> splitName(const QString& typed);

// Whether the profile says a recovery code was made: `recovery_set_at` holds a value (null and "" are
// none). The first-run offer and the Me pane both go by it.
bool recoveryCodeMade(const Json& me);

// Offers a recovery code and, when accepted, makes one, locks the key under it, stores the lock on the
// server and shows the code once. Failures are said over the context while it is shown; a code the
// server took is shown over the main window even when the context closed meanwhile. Never throws for
// ordinary failures.
QCoro::Task<> offerRecoveryCode(QWidget* context, std::shared_ptr<ChatCore> engine, QByteArray key);

}  // namespace zv
