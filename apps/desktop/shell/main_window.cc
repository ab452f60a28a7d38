#include "main_window.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "app_icon.h"
#include "app_page.h"
#include "app_scheme.h"
#include "bridge.h"
#include "drop_filter.h"

namespace vova::desktop {

MainWindow::MainWindow(const AppConfig& config)
    : updater_(config.updater_endpoint, config.updater_pubkey) {
  setObjectName(QString::fromUtf8(kMainWindowLabel.data(), kMainWindowLabel.size()));
  setWindowTitle(QString::fromUtf8(kProductName.data(), kProductName.size()));
  setWindowIcon(app_icon());
  resize(kWindowWidth, kWindowHeight);
  setMinimumSize(kWindowMinWidth, kWindowMinHeight);

  // A named profile keeps the page's local storage (its theme) between runs. The engine
  // writes it at once under the application's data folder, which the application name (the
  // identifier) makes the program's own, beside the account's profile folder. Nothing else
  // needs to outlive the run: the page comes from memory, so caches stay in memory, and it
  // sets no cookies.
  profile_ = new QWebEngineProfile(QStringLiteral("vova-desktop"), this);
  profile_->setCachePath(profile_->persistentStoragePath() + QStringLiteral("/cache"));
  profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  scheme_handler_ = new AppSchemeHandler(config.content_policy, config.server_origin, this);
  profile_->installUrlSchemeHandler(QByteArray(kAppScheme.data(), kAppScheme.size()),
                                    scheme_handler_);

  view_ = new QWebEngineView(this);
  page_ = new AppPage(profile_, this);
  QWebEngineSettings* settings = page_->settings();
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  // The view takes the keyboard when the page loads, so that a field the first screen
  // focuses (the unlock screen's passphrase) takes typing before anything is clicked.
  settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, true);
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
  // The page never navigates, so no history is worth keeping: the engine's list of
  // visited addresses is emptied after every load.
  connect(page_, &QWebEnginePage::loadFinished, this, [this] {
    page_->history()->clear();
    profile_->clearAllVisitedLinks();
  });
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
