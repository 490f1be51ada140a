#include "ui/tools/tool_lists.h"

#include <QLabel>
#include <QVBoxLayout>

#include "base/lang.h"
#include "net/api.h"
#include "zv_crypto/zv_crypto.h"
#include "ui/kit/controls.h"
#include "ui/kit/layouts.h"

namespace zv {

QString toolFailure(std::exception_ptr failure) {
  QString text;
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const ApiException& error) {
    text = error.message();
  } catch (const ZvCryptoException& error) {
    text = error.message();
  } catch (const std::exception& error) {
    text = QString::fromUtf8(error.what());
  } catch (...) {
  }
  return text.isEmpty() ? zv::tr("Something went wrong.", "Kuna tatizo. Jaribu tena.") : text;
}

ToolListBody::ToolListBody(QWidget* parent) : QWidget(parent) { new QVBoxLayout(this); }

void ToolListBody::showCentred(QWidget* widget) {
  QLayout* holder = layout();
  holder->setContentsMargins(28, 28, 28, 28);
  holder->setAlignment(Qt::AlignCenter);
  holder->addWidget(widget);
}

void ToolListBody::showLoading(const QString& name) {
  clearLayout(layout());
  auto* spinner = new ZvSpinner(36, 28, 3, this);
  spinner->setObjectName(name);
  showCentred(spinner);
}

void ToolListBody::showNote(const QString& text, const QString& name) {
  clearLayout(layout());
  QLabel* note = zvTextLabel(text, zvFont(14.5), Zv::muted(), this);
  note->setObjectName(name);
  note->setAlignment(Qt::AlignCenter);
  showCentred(note);
}

void ToolListBody::showList(QMargins margins, int spacing,
                            const std::function<void(QVBoxLayout* rows, QWidget* content)>& fill) {
  QLayout* holder = layout();
  clearLayout(holder);
  holder->setAlignment({});
  holder->setContentsMargins(0, 0, 0, 0);
  auto* content = new QWidget;
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(margins);
  rows->setSpacing(spacing);
  fill(rows, content);
  holder->addWidget(zvScrollArea(content, this));
}

}  // namespace zv
