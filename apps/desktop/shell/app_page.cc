#include "app_page.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineView>
#include <QWidget>

#include "app_scheme.h"
#include "vova/desktop/app_config.h"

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

namespace {

QString page_dialog_title() { return QString::fromUtf8(kProductName.data(), kProductName.size()); }

}  // namespace

void AppPage::javaScriptAlert(const QUrl& origin, const QString& message) {
  if (!is_app_origin(origin)) return;
  QMessageBox::information(QWebEngineView::forPage(this), page_dialog_title(), message);
}

bool AppPage::javaScriptConfirm(const QUrl& origin, const QString& message) {
  if (!is_app_origin(origin)) return false;
  return QMessageBox::question(QWebEngineView::forPage(this), page_dialog_title(), message,
                               QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

// The engine's own prompt would be titled with its kind and the page's address.
bool AppPage::javaScriptPrompt(const QUrl& origin, const QString& message,
                               const QString& default_value, QString* result) {
  if (!is_app_origin(origin)) return false;
  bool accepted = false;
  const QString text = QInputDialog::getText(QWebEngineView::forPage(this), page_dialog_title(),
                                             message, QLineEdit::Normal, default_value, &accepted);
  if (accepted) *result = text;
  return accepted;
}

}  // namespace vova::desktop
