// Sees the window's native drag-and-drop events before the web view does: the page's own
// drop event carries no file paths, so the absolute paths go to the page through the
// bridge. The events themselves go on to the page unchanged.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QWebEngineView;

namespace vova::desktop {

class Bridge;

class DropFilter final : public QObject {
 public:
  DropFilter(QWebEngineView* view, Bridge* bridge, QObject* parent);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWebEngineView* view_;
  Bridge* bridge_;
  // The event seen last, to recognise it when a child ignored it and it travels on to the
  // child's parents.
  const QEvent* last_event_ = nullptr;
  QEvent::Type last_type_ = QEvent::None;
  QPointer<QWidget> last_widget_;
};

}  // namespace vova::desktop
