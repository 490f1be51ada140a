/*
 * Opens a small window for one Michango with its title, if it has one, and a notice that the real
 * screen comes later. Without a context or a core it returns at once and opens nothing.
 */
#include "ui/money/contribute_standin.h"

#include <QLabel>
#include <QVBoxLayout>

#include "chat_core/chat_core.h"
#include "lang.h"
#include "ui/controls.h"
#include "ui/windows.h"

namespace zv {

QCoro::Task<> openContributeScreen(QWidget* context, std::shared_ptr<ChatCore> core, QString michangoId) {
  if (!context || !core) co_return;
  auto* body = new QWidget;
  body->setObjectName("zvStandIn");
  // The two properties record which screen this stands for and which Michango it was opened with.
  body->setProperty("screen", QStringLiteral("ContributeScreen"));
  body->setProperty("michango", michangoId);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  const QString title = text(core->michango().value(michangoId), "title").value_or(QString());
  for (const QString& line : {title, zv::tr("This screen comes in a later version of Zelvoran.",
                                            "Skrini hii itakuja kwenye toleo lijalo la Zelvoran.")}) {
    // A missing title would otherwise leave a blank label above the notice.
    if (line.isEmpty()) continue;
    auto* label = new QLabel(line, body);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(zvFont(14));
    column->addWidget(label);
  }
  co_await showZvWindow(context, trTitle("Contribute", "Changia"), icons::wallet, Zv::avatar(3), body);
}

}  // namespace zv
