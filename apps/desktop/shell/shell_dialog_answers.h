// Answers to the window's native dialogs for the shell tests: a dialog is found among the
// top-level widgets once it shows and answered through its widgets, as a user would.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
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

// Types the path into the dialog's name field, as a user may; the dialog's own selection
// waits for its folder listing, which the offscreen test does not.
inline void type_file_name(QFileDialog* d, const QString& path) {
  QLineEdit* edit = file_name_edit(d);
  ASSERT_NE(edit, nullptr);
  edit->setText(path);
}

}  // namespace vova::desktop
