#include "ui/account/tool_page.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QSaveFile>
#include <QVBoxLayout>
#include <qcoro/qcorofuture.h>

#include <stdexcept>

#include "net/host_bridge.h"
#include "base/lang.h"
#include "ui/account/account_parts.h"
#include "zv_crypto/worker.h"
#include "ui/kit/page_bar.h"

namespace zv {
// Named, not anonymous: unity builds put several files into one unit.
namespace tool_page_local {

constexpr int kToolColumnWidth = 560;

bool writeOnWorker(QString path, QByteArray bytes) {
  QSaveFile file(path);
  // Unbuffered, so a short write shows here: a failed flush inside commit() would not stop the
  // replacement, and the chosen file would become the half written one.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    throw std::runtime_error("the file could not be made: " + file.errorString().toStdString());
  if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError) {
    const std::string why = file.errorString().toStdString();
    file.cancelWriting();
    throw std::runtime_error("the file could not be written: " + why);
  }
  if (!file.commit()) throw std::runtime_error("the file could not be saved: " + file.errorString().toStdString());
  return true;
}

std::optional<QByteArray> readOnWorker(QString path, qint64 limit) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("the file could not be read: " + file.errorString().toStdString());
  if (file.size() > limit) return std::nullopt;
  // Read in pieces with a bound: a file may grow, or report no size (a pipe).
  QByteArray bytes;
  while (!file.atEnd()) {
    const QByteArray piece = file.read(1 << 20);
    if (piece.isEmpty()) break;
    bytes += piece;
    if (bytes.size() > limit) return std::nullopt;
  }
  if (file.error() != QFileDevice::NoError)
    throw std::runtime_error("the file could not be read: " + file.errorString().toStdString());
  return bytes;
}

}  // namespace tool_page_local
using namespace tool_page_local;

AccountField* _password(QWidget* parent, const QString& label) {
  auto* field = new AccountField(parent);
  field->setLabel(label);
  QLineEdit* edit = field->edit();
  edit->setEchoMode(QLineEdit::Password);
  edit->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
  edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                            Qt::ImhNoAutoUppercase);
  return field;
}

QString _today() { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")); }

QCoro::Task<bool> _saveFile(QString name, QByteArray bytes) {
  const auto files = hostPlugin<FileSelectionPlugin>();
  if (!files) throw std::runtime_error("no save dialog is available");
  const std::optional<QString> place = co_await files->saveFile(zv::tr("Save", "Hifadhi"), name);
  if (!place || place->isEmpty()) co_return false;
  co_await writeWholeFile(*place, std::move(bytes));
  co_return true;
}

QCoro::Task<> writeWholeFile(QString path, QByteArray bytes) {
  auto writing = startOnWorker(&writeOnWorker, std::move(path), std::move(bytes));
  outcomeValue(co_await writing);
}

QCoro::Task<std::optional<QString>> pickOneFile(QString title) {
  const auto files = hostPlugin<FileSelectionPlugin>();
  if (!files) throw std::runtime_error("no file selection is available");
  const QStringList chosen = co_await files->openFiles(title, {}, false);
  if (chosen.isEmpty() || chosen.first().isEmpty()) co_return std::nullopt;
  co_return chosen.first();
}

QCoro::Task<std::optional<QByteArray>> readWholeFile(QString path, qint64 limit) {
  auto reading = startOnWorker(&readOnWorker, std::move(path), limit);
  co_return outcomeValue(co_await reading);
}

// ---- the page frame ----

ToolPage::ToolPage(QWidget* parent) : ZvPage(parent) {
  setAutoFillBackground(true);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  auto* bar = new PageBar(QString(), this, PageBarLook::tool().withTitle(std::nullopt, QStringLiteral("zvToolTitle")));
  title_ = bar->title();
  page->addWidget(bar);

  auto* inner = new QWidget;
  auto* centred = new QHBoxLayout(inner);
  centred->setContentsMargins(0, 0, 0, 0);
  auto* body = new QWidget(inner);
  body->setMaximumWidth(kToolColumnWidth);
  centred->addWidget(body);
  column_ = new QVBoxLayout(body);
  column_->setContentsMargins(18, 10, 18, 24);
  column_->setSpacing(12);
  page->addWidget(zvScrollArea(inner, this), 1);
}

void ToolPage::rebuild() {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Zv::panel());
  setPalette(pal);
  setTextColor(title_, Zv::text());
  if (error_) setTextColor(error_, Zv::bad());
  retext();
  update();
}

void ToolPage::setTitle(const QString& title) { title_->setText(title); }

QLabel* ToolPage::addText(const QFont& font, const char* objectName) {
  QLabel* label = accountLabel(nullptr, font);
  label->setObjectName(QString::fromLatin1(objectName));
  column_->addWidget(label);
  return label;
}

QLabel* ToolPage::makeErrorLine() {
  error_ = accountLabel(nullptr, zvFont(13, QFont::DemiBold));
  error_->setObjectName("zvError");
  error_->hide();
  return error_;
}

void ToolPage::setError(const QString& text) {
  if (!error_) return;
  error_->setText(text);
  error_->setVisible(!text.isEmpty());
}

}  // namespace zv
