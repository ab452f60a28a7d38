#include "app_page.h"

#include <QMessageBox>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineView>
#include <QWidget>

#include "app_scheme.h"

namespace vova::desktop {

AppPage::AppPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  connect(this, &QWebEnginePage::featurePermissionRequested, this, &AppPage::decide_permission);
  connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
          [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
}

// The page is our own code and nothing else: other addresses never load in it.
bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  return is_app_origin(url);
}

QWebEnginePage* AppPage::createWindow(WebWindowType) { return nullptr; }

// Calls need the microphone and camera; nothing else is granted, and nothing to any
// other origin.
void AppPage::decide_permission(const QUrl& origin, Feature feature) {
  const bool media = feature == MediaAudioCapture || feature == MediaVideoCapture ||
                     feature == MediaAudioVideoCapture;
  setFeaturePermission(origin, feature,
                       media && is_app_origin(origin) ? PermissionGrantedByUser
                                                      : PermissionDeniedByUser);
}

void AppPage::javaScriptAlert(const QUrl& origin, const QString& message) {
  if (!is_app_origin(origin)) return;
  QMessageBox::information(QWebEngineView::forPage(this), QStringLiteral("Vozero"), message);
}

bool AppPage::javaScriptConfirm(const QUrl& origin, const QString& message) {
  if (!is_app_origin(origin)) return false;
  return QMessageBox::question(QWebEngineView::forPage(this), QStringLiteral("Vozero"), message,
                               QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

}  // namespace vova::desktop
