#include "main_window.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "app_page.h"
#include "app_scheme.h"
#include "bridge.h"
#include "drop_filter.h"

namespace vova::desktop {

MainWindow::MainWindow(const AppConfig& config)
    : updater_(config.updater_endpoint, config.updater_pubkey) {
  setObjectName(QString::fromUtf8(kMainWindowLabel.data(), kMainWindowLabel.size()));
  setWindowTitle(QString::fromUtf8(kProductName.data(), kProductName.size()));
  resize(kWindowWidth, kWindowHeight);
  setMinimumSize(kWindowMinWidth, kWindowMinHeight);

  // A named profile keeps the page's local storage (its theme) between runs.
  profile_ = new QWebEngineProfile(QStringLiteral("vova-desktop"), this);
  scheme_handler_ = new AppSchemeHandler(config.content_policy, this);
  profile_->installUrlSchemeHandler(QByteArray(kAppScheme.data(), kAppScheme.size()),
                                    scheme_handler_);

  view_ = new QWebEngineView(this);
  page_ = new AppPage(profile_, this);
  QWebEngineSettings* settings = page_->settings();
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  view_->setPage(page_);
  view_->setContextMenuPolicy(Qt::NoContextMenu);

  channel_ = new QWebChannel(this);
  bridge_ = new Bridge(this, page_, updater_, this);
  channel_->registerObject(QStringLiteral("vova"), bridge_);
  page_->setWebChannel(channel_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);

  view_->setAcceptDrops(true);
  page_->load(app_url());
  drop_filter_ = new DropFilter(view_, bridge_, this);
  qApp->installEventFilter(drop_filter_);
}

// The view first, then the page, which must go before its profile (a child created earlier).
MainWindow::~MainWindow() {
  qApp->removeEventFilter(drop_filter_);
  delete view_;
  delete page_;
}

}  // namespace vova::desktop
