// The file screens in the real shell offscreen: files dropped on the window reach the Send
// screen's list, and the Vault screen's pickers, folder prompt, confirmation and alert are
// the window's native dialogs. The test answers each dialog as a user would, through its
// widgets, and reads what the page shows and what the core wrote.

#include <QDropEvent>
#include <QInputDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QWebEngineView>
#include <fstream>
#include <sstream>

#include "shell_dialog_answers.h"
#include "shell_window_fixture.h"

namespace vova::desktop {
namespace {

// Answers the next open (or save) dialog with the path; an open and a save dialog can be
// awaited at once, since each answer looks only at dialogs of its own kind.
void choose_file(QObject* owner, const QString& path,
                 QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen) {
  answer_when_shown<QFileDialog>(
      owner,
      [path](QFileDialog* d) { choose_path(d, path); },
      [mode](QFileDialog* d) { return d->acceptMode() == mode; });
}

std::string read_file(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Helpers of these tests beside the fixture's: a sidebar button by its label, and the texts
// of the elements a selector finds.
constexpr char kFileHelpers[] = R"(
window.__nav = (label) => { const b = [...document.querySelectorAll('button.nav')].find((n) => n.textContent.startsWith(label)); b.click(); return true; };
window.__names = (sel) => [...document.querySelectorAll(sel)].map((e) => e.textContent).join('|');
0
)";

class ShellFiles : public ShellWindowTest {
 protected:
  void SetUp() override {
    ShellWindowTest::SetUp();
    if (HasFatalFailure()) return;
    // The account is made through the core; the screens under test start from the shell.
    ASSERT_TRUE(wait_for("!!window.vovaShell"));
    js("window.__made = null; vovaShell.invoke('vova', {cmd: 'create_account', args: {"
       "passphrase: 'files passphrase', server: " +
       quoted(QString::fromStdString(server_.origin())) +
       ", username: 'files-user', password: 'a long password', device_name: 'desk'}})"
       ".then(() => window.__made = 'ok', (e) => window.__made = String(e)); 0");
    ASSERT_TRUE(wait_for("window.__made !== null"));
    ASSERT_EQ(js("window.__made"), "\"ok\"");
    js("location.reload(); 0");
    ASSERT_TRUE(
        wait_for("document.querySelector('.nav[aria-current=\"true\"]')?.textContent === 'Home'"));
    js(kFileHelpers);
  }

  QString file(const QString& name, const std::string& content) {
    const QString path = files_.filePath(name);
    std::ofstream(path.toStdString(), std::ios::binary) << content;
    return path;
  }

  void nav(const QString& label) { js("window.__nav(" + quoted(label) + ")"); }

  QTemporaryDir files_;
  QObject answers_;  // the pending dialog answers, ended before the window
};

TEST_F(ShellFiles, FilesDroppedOnTheWindowJoinTheSendList) {
  nav("Send");
  ASSERT_TRUE(wait_for("!!document.querySelector('.drop')"));
  QWidget* input = window_->view()->focusProxy();
  ASSERT_NE(input, nullptr);
  QMimeData data;
  data.setUrls(
      {QUrl::fromLocalFile(file("one.txt", "1")), QUrl::fromLocalFile(file("two words.txt", "2"))});
  QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(input, &enter);
  QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(input, &drop);
  EXPECT_TRUE(wait_for("window.__names('.stack > .row .ellipsis') === 'one.txt|two words.txt'"))
      << js("window.__names('.stack > .row .ellipsis')");
}

TEST_F(ShellFiles, VaultDialogsAreTheWindowsOwn) {
  nav("Vault");
  ASSERT_TRUE(wait_for("!!window.__button('Add')"));

  // Add: the open dialog, then the folder prompt.
  choose_file(&answers_, file("tax.txt", "taxes"));
  answer_when_shown<QInputDialog>(&answers_, [](QInputDialog* d) {
    d->setTextValue("papers");
    d->accept();
  });
  ASSERT_TRUE(press("Add"));
  ASSERT_TRUE(wait_for("window.__names('.item b') === 'tax.txt'")) << js("document.body.innerText");
  EXPECT_EQ(js("document.querySelector('.item .faint').textContent.split(' · ')[0]"), "\"papers\"");

  // Open: the save dialog, proposing the item's name.
  const QString exported = files_.filePath("exported.txt");
  QString proposed;
  answer_when_shown<QFileDialog>(
      &answers_,
      [&](QFileDialog* d) {
        proposed = d->selectedFiles().value(0);
        choose_path(d, exported);
      },
      [](QFileDialog* d) { return d->acceptMode() == QFileDialog::AcceptSave; });
  ASSERT_TRUE(press("Open"));
  ASSERT_TRUE(until([&] { return read_file(exported) == "taxes"; }, "the exported file"));
  EXPECT_TRUE(proposed.endsWith("/tax.txt")) << proposed.toStdString();

  // Delete: the confirmation; Cancel keeps the item, OK removes it.
  QString question;
  answer_when_shown<QMessageBox>(&answers_, [&](QMessageBox* b) {
    question = b->text();
    b->button(QMessageBox::Cancel)->click();
  });
  ASSERT_TRUE(wait_for("!document.querySelector('button[aria-label=\"Delete\"]').disabled"))
      << "the export has ended";
  js("document.querySelector('button[aria-label=\"Delete\"]').click(); 0");
  ASSERT_TRUE(until([&] { return !question.isEmpty(); }, "the delete confirmation"));
  EXPECT_EQ(question.toStdString(), "Delete tax.txt from your vault? This can't be undone.");
  spin_until([] { return false; }, 300);
  EXPECT_EQ(js("window.__names('.item b')"), "\"tax.txt\"");
  answer_when_shown<QMessageBox>(&answers_,
                                 [](QMessageBox* b) { b->button(QMessageBox::Ok)->click(); });
  js("document.querySelector('button[aria-label=\"Delete\"]').click(); 0");
  EXPECT_TRUE(wait_for("document.body.textContent.includes('Your vault is empty')"));
}

TEST_F(ShellFiles, OpeningAPackageEndsWithTheNativeAlert) {
  nav("Vault");
  ASSERT_TRUE(wait_for("!!window.__button('Encrypt a file')"));
  ASSERT_TRUE(press("Encrypt a file"));
  ASSERT_TRUE(wait_for("!!window.__button('Choose file to encrypt')"));
  const QString package = files_.filePath("note.txt.vozero");
  choose_file(&answers_, file("note.txt", "a note to self"));
  choose_file(&answers_, package, QFileDialog::AcceptSave);
  ASSERT_TRUE(press("Choose file to encrypt"));
  ASSERT_TRUE(until([&] { return QFile::exists(package); }, "the package"));
  ASSERT_TRUE(wait_for("!window.__button('Choose package to open').disabled"));

  const QString opened = files_.filePath("opened.txt");
  choose_file(&answers_, package);
  choose_file(&answers_, opened, QFileDialog::AcceptSave);
  ASSERT_TRUE(press("Choose package to open"));
  QString alert;
  answer_when_shown<QMessageBox>(&answers_, [&](QMessageBox* b) {
    alert = b->text();
    b->button(QMessageBox::Ok)->click();
  });
  ASSERT_TRUE(until([&] { return !alert.isEmpty(); }, "the alert"));
  EXPECT_EQ(alert.toStdString(), "Decrypted note.txt. Signed by you.");
  EXPECT_EQ(read_file(opened), "a note to self");
}

}  // namespace
}  // namespace vova::desktop
