#include "drop_filter.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWebEngineView>

#include "bridge.h"

namespace vova::desktop {
namespace {

QStringList local_paths(const QEvent* event) {
  QStringList paths;
  const QMimeData* data = static_cast<const QDropEvent*>(event)->mimeData();
  if (data == nullptr) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) paths.push_back(url.toLocalFile());
  }
  return paths;
}

}  // namespace

DropFilter::DropFilter(QWebEngineView* view, Bridge* bridge, QObject* parent)
    : QObject(parent), view_(view), bridge_(bridge) {}

// Installed on the application, it sees every event, once for each widget that an ignored
// event travels through; it reports the events addressed to the view or the widgets inside
// it, each once.
bool DropFilter::eventFilter(QObject* watched, QEvent* event) {
  QString kind;
  switch (event->type()) {
    case QEvent::DragEnter: kind = QStringLiteral("enter"); break;
    case QEvent::DragMove: kind = QStringLiteral("over"); break;
    case QEvent::Drop: kind = QStringLiteral("drop"); break;
    case QEvent::DragLeave: kind = QStringLiteral("leave"); break;
    default: return false;
  }
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || (widget != view_ && !view_->isAncestorOf(widget))) return false;
  const bool passed_on = event == last_event_ && event->type() == last_type_ &&
                         last_widget_ != nullptr && widget->isAncestorOf(last_widget_);
  last_event_ = event;
  last_type_ = event->type();
  last_widget_ = widget;
  if (passed_on) return false;
  const bool carries_data = event->type() == QEvent::DragEnter || event->type() == QEvent::Drop;
  emit bridge_->nativeDrop(kind, carries_data ? local_paths(event) : QStringList());
  return false;
}

}  // namespace vova::desktop
