/*
 * Splits a typed name, reads from the profile whether a recovery code was made, and runs the offer
 * of a new one. The offer is one coroutine: it asks first, then makes a code, locks the private
 * key under it, posts the locked key with its salt, and shows the code once the server has
 * answered. Widgets can be destroyed while it is suspended, so it holds them through guarded
 * pointers and tests these again after waiting. Errors between making the code and the server's
 * answer are held until the key bytes are wiped, and then told to the user.
 */
#include "ui/home/first_run.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "calls/call_manager.h"
#include "chat_core/chat_core.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "account/native_kdf.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/windows.h"
#include "ui/kit/layouts.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

constexpr ZvIcon kFirstRunShield{0xf3ed};
constexpr ZvIcon kFirstRunKey{0xf084};

// The view is still there and not closed (a closed page counts as gone).
bool offerViewShown(const QPointer<QWidget>& view) {
  // The guarded pointer turns null when the widget is destroyed. A live widget for which no ZvPage
  // is found counts as shown, since there is no finished state to ask about.
  if (!view) return false;
  const ZvPage* page = ZvPage::of(view.data());
  return !page || !page->isFinished();
}

// Failures that _failureText has no better words for can use the general sentence passed along
// here.
QString offerFailureText(std::exception_ptr failure) {
  return _failureText(failure, zv::tr("Something went wrong.", "Kuna tatizo limetokea."));
}

// The code window: what to do with the code, the code itself, Copy and "I have saved it".
QWidget* codeBody(const QString& code) {
  auto* body = new QWidget;
  body->setObjectName("zvRecoveryCodeBody");
  auto* column = flushColumn(body, 12);
  QLabel* words = zvTextLabel(zv::tr("Write it down or keep a screenshot somewhere safe, and do not share it.",
                                     "Iandike au weka picha ya skrini mahali salama, na usimpe mtu."),
                              zvFont(14), Zv::muted(), body);
  column->addWidget(words);
  auto* shown = new QLabel(code, body);
  shown->setObjectName("zvRecoveryCode");
  // Plain text keeps the label from reading any character of the code as markup.
  shown->setTextFormat(Qt::PlainText);
  shown->setAlignment(Qt::AlignCenter);
  shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  shown->setFont(zvFont(19, QFont::Bold));
  shown->setMinimumHeight(56);
  shown->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 12px; padding: 10px; }")
                           .arg(Zv::text().name(QColor::HexArgb), Zv::surface().name(QColor::HexArgb),
                                Zv::borderStrong().name(QColor::HexArgb)));
  column->addWidget(shown);
  auto* copy = new ZvWindowButton(QStringLiteral("Copy"), nullptr, ZvWindowButton::Kind::Plain, icons::copy, body);
  copy->setObjectName("zvRecoveryCopy");
  // The lambda keeps its own copy of the code, because the parameter is gone by the time the
  // button is tapped.
  copy->setAction([copy, code] {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(code);
    _say(copy, zv::tr("Copied", "Imekopiwa"));
  });
  auto* saved = new ZvWindowButton(zv::tr("I have saved it", "Nimeihifadhi"), nullptr, ZvWindowButton::Kind::Primary,
                                   {}, body);
  saved->setObjectName("zvRecoverySaved");
  saved->setAction([saved] { closeZvWindow(saved, true); });
  column->addWidget(copy);
  column->addWidget(saved);
  return body;
}

}  // namespace

// Gives a reference to the one static flag, so assigning to the result changes what later callers
// read.
bool& firstRunQuestions() {
  static bool on = true;
  return on;
}

// "  A  B C " gives "A" and "B C"; a single word leaves the second part empty, and blank input
// gives two empty strings.
std::pair<QString, QString> splitName(const QString& typed) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  const QStringList pieces = typed.trimmed().split(blanks, Qt::SkipEmptyParts);
  if (pieces.isEmpty()) return {};
  return {pieces.first(), pieces.mid(1).join(QLatin1Char(' '))};
}

bool recoveryCodeMade(const Json& me) {
  const Json* set = member(me, "recovery_set_at");
  // The string test comes before get_ref, which throws on a value of another type. A missing key,
  // null and "" give false, while a number counts as set.
  return set && !set->is_null() && !(set->is_string() && set->get_ref<const std::string&>().empty());
}

// The engine and key are taken by value, so the coroutine frame owns them across each suspension.
QCoro::Task<> offerRecoveryCode(QWidget* context, std::shared_ptr<ChatCore> engine, QByteArray key) {
  QPointer<QWidget> view(context);
  if (!context || !engine) co_return;
  // Looked up before the first suspension, because the context may no longer exist when its window
  // is needed.
  QPointer<QWidget> mainWindow(context->window());
  const bool yes = co_await zvConfirm(
      context, kFirstRunShield, trTitle("Protect your messages", "Linda jumbe zako"),
      zv::tr("A recovery code lets you keep your old messages if you ever forget your password. Zelvoran cannot "
             "see this code and cannot send it to you again.",
             "Recovery code inakusaidia kubaki na jumbe zako za zamani ukisahau nenosiri. Zelvoran haiwezi kuona "
             "code hii wala kukutumia tena."),
      zv::tr("Make my recovery code", "Tengeneza recovery code"), false);
  // Declining and losing the view end the same way: nothing was made or sent yet, so wiping the
  // key is all that is left to do.
  if (!yes || !offerViewShown(view)) {
    ZvCrypto::wipe(key);
    co_return;
  }
  QString code;
  std::exception_ptr failure;
  try {
    // Throwing inside the try sends an empty key down the same path as a failed request, before
    // any code is made.
    if (key.isEmpty())
      throw ZvCryptoException(zv::tr("This device holds no key to protect.", "Kifaa hiki hakina ufunguo wa kulinda."));
    code = ZvCrypto::newRecoveryCode();
    // The lock is made under the cleaned form of the code, while the window later shows it as
    // newRecoveryCode returned it.
    const LockedPrivateKey locked = co_await lockPrivateKey(ZvCrypto::cleanCode(code), key);
    // The request carries the wrapped key and the salt; neither the code nor the bare key is put
    // into it.
    Json body = Json::object();
    body["recovery_wrapped"] = locked.wrapped;
    body["recovery_salt"] = locked.salt;
    const Json reply = co_await engine->api().post(QStringLiteral("set_recovery"), std::move(body));
    // A reply without a profile object leaves the engine's current profile as it was.
    if (const Json* me = member(reply, "me"); me && me->is_object()) engine->setMe(*me);
  } catch (...) {
    // Kept instead of handled here, so that the wipe below runs for success and failure alike.
    failure = std::current_exception();
  }
  ZvCrypto::wipe(key);
  if (failure) {
    if (offerViewShown(view)) _say(view.data(), offerFailureText(failure));
    co_return;
  }
  // The server holds the lock now: the code is shown once, over the main window when the view is gone.
  QWidget* over = offerViewShown(view) ? view.data() : mainWindow.data();
  if (!over) co_return;
  co_await showZvWindow(over, trTitle("Save your recovery code", "Hifadhi recovery code yako"), kFirstRunKey, Zv::brand(),
                        codeBody(code));
}

}  // namespace zv
