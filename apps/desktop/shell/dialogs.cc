/*
 * Builds the native dialogs the bridge opens for the page. Each is created on the heap, deletes
 * itself when closed, and hands its answer to the reply from its finished signal. Options are read
 * with fallbacks, so missing or mistyped fields give a default title, kind or buttons. The two
 * file dialogs share one start folder for the run, updated by each accepted choice.
 */
#include "dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "vova/client/vault/file_naming.h"
#include "vova/desktop/args.h"

namespace vova::desktop {
namespace {

QString text_option(const Json& options, std::string_view key, const char* fallback) {
  auto v = arg_opt_str(options, key);
  return v ? QString::fromStdString(*v) : QString::fromUtf8(fallback);
}

std::string path_text(const QString& path) { return path.toStdString(); }

// The folder the file dialogs open in: the user's home folder, then the folder of what the
// user last chose in any of them during this run.
QString& dialog_start_folder() {
  // A function-local static is initialised on first call, so the home folder is read only when the
  // first dialog opens.
  static QString folder = QDir::homePath();
  return folder;
}

void remember_dialog_choice(const QString& path, bool is_folder) {
  // For a file the stored folder is its parent: choosing /home/u/docs/a.txt makes /home/u/docs the
  // next start folder.
  dialog_start_folder() = is_folder ? path : QFileInfo(path).absolutePath();
}

}  // namespace

void open_file_dialog(QWidget* window, const Json& options, ReplyFn reply) {
  auto* dialog = new QFileDialog(window, text_option(options, "title", "Choose a file"),
                                 dialog_start_folder());
  const bool multiple = arg_bool(options, "multiple");
  const bool folder = arg_bool(options, "directory");
  // directory wins over multiple; only when directory is false does multiple choose between
  // several files and one.
  dialog->setFileMode(folder ? QFileDialog::Directory
                      : multiple                     ? QFileDialog::ExistingFiles
                                                     : QFileDialog::ExistingFile);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The dialog is the connection's context object, so the lambda cannot run after the dialog has
  // been deleted.
  QObject::connect(dialog, &QFileDialog::finished, dialog,
                   [dialog, multiple, folder, reply = std::move(reply)](int result) mutable {
                     const QStringList chosen = dialog->selectedFiles();
                     // Cancelling, or accepting with nothing selected, answers null; only the
                     // first chosen path updates the start folder.
                     if (result != QDialog::Accepted || chosen.isEmpty()) return reply(Json());
                     remember_dialog_choice(chosen.front(), folder);
                     if (!multiple) return reply(Json(path_text(chosen.front())));
                     Json list = Json::array();
                     for (const QString& p : chosen) list.push_back(path_text(p));
                     reply(std::move(list));
                   });
  dialog->open();
}

void save_file_dialog(QWidget* window, const Json& options, ReplyFn reply) {
  auto* dialog = new QFileDialog(window, text_option(options, "title", "Save as"),
                                 dialog_start_folder());
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  // The proposed name can come from a peer ("../../.bashrc"): the dialog only ever gets a
  // bare name, so what it proposes lies in the folder it shows.
  if (auto name = arg_opt_str(options, "defaultPath")) {
    dialog->selectFile(QString::fromStdString(client::safe_file_name(*name)));
  }
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &QFileDialog::finished, dialog,
                   [dialog, reply = std::move(reply)](int result) mutable {
                     const QStringList chosen = dialog->selectedFiles();
                     if (result != QDialog::Accepted || chosen.isEmpty()) return reply(Json());
                     remember_dialog_choice(chosen.front(), false);
                     reply(Json(path_text(chosen.front())));
                   });
  dialog->open();
}

void message_dialog(QWidget* window, const Json& options, ReplyFn reply) {
  const QString kind = text_option(options, "kind", "info");
  const QMessageBox::Icon icon = kind == "error"     ? QMessageBox::Critical
                                 : kind == "warning" ? QMessageBox::Warning
                                                     : QMessageBox::Information;
  // Only the exact text OkCancel adds a Cancel button; any other value, or none, gives an OK
  // button alone.
  const bool ask = text_option(options, "buttons", "Ok") == "OkCancel";
  auto* box = new QMessageBox(icon, text_option(options, "title", "Vozero"),
                              text_option(options, "message", ""),
                              ask ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok,
                              window);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(box, &QMessageBox::finished, box, [box, reply = std::move(reply)](int) mutable {
    // True only when OK was clicked; Cancel or closing the box any other way answers false.
    reply(Json(box->clickedButton() == box->button(QMessageBox::Ok)));
  });
  box->open();
}

}  // namespace vova::desktop
