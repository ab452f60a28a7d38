// Answers to the window's native dialogs for the shell tests: a dialog is found among the
// top-level widgets once it shows and answered through its widgets, as a user would.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTimer>
#include <functional>

namespace vova::desktop {

// Answers the first visible dialog of type D with `answer`. The page's folder prompt is a
// blocking dialog that runs its own event loop, so the answer comes from a timer, which
// also fires inside that loop. The timer belongs to `owner`, so a dialog that never came
// leaves nothing behind once the test ends.
template <typename D>
void answer_when_shown(
    QObject* owner, std::function<void(D*)> answer,
    std::function<bool(D*)> wanted = [](D*) { return true; }) {
  auto* timer = new QTimer(owner);
  QObject::connect(timer, &QTimer::timeout, timer,
                   [timer, answer = std::move(answer), wanted = std::move(wanted)] {
                     for (QWidget* w : QApplication::topLevelWidgets()) {
                       auto* dialog = qobject_cast<D*>(w);
                       if (dialog == nullptr || !dialog->isVisible() || !wanted(dialog)) continue;
                       timer->stop();
                       timer->deleteLater();
                       answer(dialog);
                       return;
                     }
                   });
  timer->start(50);
}

// The dialog's name field: what it proposes, and where a user types.
inline QLineEdit* file_name_edit(QFileDialog* d) {
  return d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// What a visible dialog shows, for failure messages: its kind, title and text or field.
inline QString describe_dialog(QWidget* w) {
  QString text = QString::fromUtf8(w->metaObject()->className()) + " \"" + w->windowTitle() + "\"";
  if (auto* box = qobject_cast<QMessageBox*>(w)) text += ": " + box->text();
  if (auto* input = qobject_cast<QInputDialog*>(w)) text += ": " + input->labelText() + " [" + input->textValue() + "]";
  if (auto* files = qobject_cast<QFileDialog*>(w)) {
    text += " in " + files->directory().absolutePath();
    if (QLineEdit* edit = file_name_edit(files)) text += ", name field [" + edit->text() + "]";
  }
  return text;
}

// Every dialog on screen, a dialog's own questions included; "none" when there is none.
inline std::string open_dialogs() {
  QStringList open;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<QDialog*>(w) != nullptr && w->isVisible()) open << describe_dialog(w);
  }
  return open.isEmpty() ? "none" : open.join("; ").toStdString();
}

// Chooses `path` in the file dialog and presses its button, as a user who opens the path's
// folder and types the name. The path must be one the dialog takes without a question of
// its own: an existing file to open, a new one to save.
// Until the name field has the focus, which a busy machine gives it late, the dialog keeps
// the entry it selected itself (the name it proposed) beside a typed name, and puts the
// bare name of an entry it selects into the field; the dialog answers with the selection,
// and resolves a bare name in the folder it shows. So the folder is the path's own, the
// selection is dropped before the name is typed, and the dialog's answer is checked before
// its button is pressed. Should the dialog still ask (it replaces a file, misses one), the
// test fails with the question, which is answered No, and the dialog is cancelled: nothing
// waits for a user.
inline void choose_path(QFileDialog* d, const QString& path) {
  const QFileInfo target(path);
  const bool saving = d->acceptMode() == QFileDialog::AcceptSave;
  EXPECT_NE(target.exists(), saving) << path.toStdString() << (saving ? " exists already" : " is missing");
  QLineEdit* edit = file_name_edit(d);
  auto* list = d->findChild<QListView*>(QStringLiteral("listView"));
  if (edit == nullptr || list == nullptr) {
    ADD_FAILURE() << "the file dialog has no name field or list";
    d->reject();
    return;
  }
  d->setDirectory(target.absolutePath());
  list->selectionModel()->clear();
  edit->setText(target.fileName());
  if (const QStringList chosen = d->selectedFiles(); chosen != QStringList{target.absoluteFilePath()}) {
    ADD_FAILURE() << "the file dialog would answer " << chosen.join(", ").toStdString() << " for "
                  << path.toStdString();
    d->reject();
    return;
  }
  auto* questions = new QTimer(d);
  QObject::connect(questions, &QTimer::timeout, d, [d] {
    for (QMessageBox* box : d->findChildren<QMessageBox*>()) {
      if (!box->isVisible()) continue;
      ADD_FAILURE() << "the file dialog asked: " << box->text().toStdString();
      box->reject();
    }
  });
  questions->start(50);
  static_cast<QDialog*>(d)->accept();  // public on the base, as the dialog's button calls it
  delete questions;
  if (d->isVisible()) {
    ADD_FAILURE() << "the file dialog did not take " << path.toStdString() << ": " << open_dialogs();
    d->reject();
  }
}

}  // namespace vova::desktop
