// The desktop's file dialogs: the caller hears back whether the person picks a file or cancels, and
// each dialog opens in a folder of the person's own.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// A home of its own (and no folder list of the desktop's), so the Documents folder is <home>/Documents.
class FileDialogFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) saved_.emplace_back(name, qgetenv(name));
    qputenv("HOME", home_.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home_.filePath(".config").toUtf8());
    registerLinuxPlugins(registry_);
    files_ = registry_.get<FileSelectionPlugin>();
    ASSERT_TRUE(files_);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) value.isNull() ? qunsetenv(name) : qputenv(name, value);
  }
  QString folder(const QString& name) const {
    const QString path = home_.filePath(name);
    QDir().mkpath(path);
    return QFileInfo(path).canonicalFilePath();
  }

  // The folder a dialog opens in; `pick` (a file's full path), when given, is then chosen, else the dialog
  // is cancelled.
  QString opensIn(bool save, const QString& pick = {}) {
    QCoro::Task<QStringList> task = [](std::shared_ptr<FileSelectionPlugin> files, bool save) -> QCoro::Task<QStringList> {
      if (!save) co_return co_await files->openFiles("Open", {}, false);
      const std::optional<QString> place = co_await files->saveFile("Save", "statement.csv");
      co_return place ? QStringList{*place} : QStringList{};
    }(files_, save);
    QFileDialog* dialog = shownFileDialog();
    if (!dialog) {
      ADD_FAILURE() << "no dialog";
      return {};
    }
    const QString opened = QFileInfo(dialog->directory().absolutePath()).canonicalFilePath();
    if (pick.isEmpty()) {
      dialog->reject();
    } else {
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(pick);
      static_cast<QDialog*>(dialog)->accept();
    }
    EXPECT_EQ(test::wait(std::move(task), std::chrono::seconds(5)), pick.isEmpty() ? QStringList{} : QStringList{pick});
    EXPECT_TRUE(fileDialogGone());
    return opened;
  }

  QTemporaryDir home_;
  std::vector<std::pair<const char*, QByteArray>> saved_;
  PluginRegistry registry_;
  std::shared_ptr<FileSelectionPlugin> files_;
};

TEST_F(FileDialogFolders, LastFolderChosenElseDocumentsElseHome) {
  const QString home = QFileInfo(home_.path()).canonicalFilePath();
  // Never the program's own folder, even when nothing else is there.
  ASSERT_NE(QDir::currentPath(), home);
  EXPECT_EQ(opensIn(true), home);
  EXPECT_EQ(opensIn(false), home);

  const QString documents = folder("Documents");
  EXPECT_EQ(opensIn(true), documents);
  EXPECT_EQ(opensIn(false), documents);

  // A cancelled dialog changes nothing; a chosen file's folder is where both kinds open next.
  const QString exports = folder("exports");
  EXPECT_EQ(opensIn(true, exports + "/statement.csv"), documents);
  EXPECT_EQ(opensIn(false), exports);
  {
    QFile photo(folder("photos") + "/beach.jpg");
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
  }
  EXPECT_EQ(opensIn(false, folder("photos") + "/beach.jpg"), exports);
  EXPECT_EQ(opensIn(true), folder("photos"));

  // A remembered folder that is gone gives way to Documents.
  ASSERT_TRUE(QDir(folder("photos")).removeRecursively());
  EXPECT_EQ(opensIn(true), documents);
}

}  // namespace
}  // namespace zv
