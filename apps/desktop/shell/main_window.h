// The window "main": the web view showing the embedded page, its profile with the app's
// scheme, the web channel with the bridge, and the drop filter.
#pragma once

#include <QWidget>
#include <memory>

#include "updater.h"
#include "vova/desktop/app_config.h"

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace vova::desktop {

class AppPage;
class AppSchemeHandler;
class Bridge;
class DropFilter;

class MainWindow final : public QWidget {
 public:
  explicit MainWindow(const AppConfig& config);
  ~MainWindow() override;

  AppPage* page() const { return page_; }
  Bridge* bridge() const { return bridge_; }
  QWebEngineView* view() const { return view_; }

 private:
  Updater updater_;
  QWebEngineProfile* profile_;
  AppSchemeHandler* scheme_handler_;
  QWebEngineView* view_;
  AppPage* page_;
  QWebChannel* channel_;
  Bridge* bridge_;
  DropFilter* drop_filter_;
};

}  // namespace vova::desktop
