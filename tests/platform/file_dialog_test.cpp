// The desktop's file dialogs: the caller hears back whether the person picks a file or cancels.
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include "wait.h"
#include "zv/platform/linux_plugins.h"
#include "zv/platform/plugins.h"

namespace zv {
namespace {

QFileDialog* shownFileDialog() {
  for (int i = 0; i < 200; ++i) {
    QCoreApplication::processEvents();
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

bool fileDialogGone() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (qobject_cast<QFileDialog*>(widget)) return false;
  return true;
}

struct FileDialogCase {
  const char* name;
  bool save;
  std::function<void(QFileDialog*, const QString& file)> answer;
  bool picked;  // the file comes back
};

TEST(FileDialogs, AnswerComesBackWhetherPickedOrCancelled) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString existing = dir.filePath("list.csv");
  {
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a,b\r\n");
  }
  const QString fresh = dir.filePath("records.csv");
  const auto pick = [](QFileDialog* dialog, const QString& file) {
    // Typed into the name field, as a person would, then the dialog's own check on accepting.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(file);
    static_cast<QDialog*>(dialog)->accept();
  };
  const FileDialogCase cases[] = {
      {"save, cancelled", true, [](QFileDialog* dialog, const QString&) { dialog->reject(); }, false},
      {"save, window closed", true, [](QFileDialog* dialog, const QString&) { dialog->close(); }, false},
      {"save, picked", true, pick, true},
      {"open, cancelled", false, [](QFileDialog* dialog, const QString&) { dialog->reject(); }, false},
      {"open, picked", false, pick, true},
  };
  PluginRegistry registry;
  registerLinuxPlugins(registry);
  const auto files = registry.get<FileSelectionPlugin>();
  ASSERT_TRUE(files);
  for (const FileDialogCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = c.save ? fresh : existing;
    // A dialog whose answer never comes back leaves the caller waiting: reported here as a failure.
    QCoro::Task<QStringList> task = [](std::shared_ptr<FileSelectionPlugin> files, bool save) -> QCoro::Task<QStringList> {
      if (!save) co_return co_await files->openFiles("Open", {}, false);
      const std::optional<QString> place = co_await files->saveFile("Save", "records.csv");
      co_return place ? QStringList{*place} : QStringList{};
    }(files, c.save);
    QFileDialog* dialog = shownFileDialog();
    ASSERT_NE(dialog, nullptr);
    c.answer(dialog, file);
    try {
      EXPECT_EQ(test::wait(std::move(task), std::chrono::seconds(5)), c.picked ? QStringList{file} : QStringList{});
    } catch (const test::WaitTimeout&) {
      ADD_FAILURE() << "the dialog's answer never came back";
    }
    EXPECT_TRUE(fileDialogGone());
  }
}

}  // namespace
}  // namespace zv
