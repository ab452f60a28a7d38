/*
 * Serves the app's own scheme from memory: registration declares the scheme before the application
 * exists, app_url and is_app_origin build and test its addresses, and the handler answers each
 * request. A request must pass the method and origin check first. It is then either the web
 * channel's script, read from Qt's resources, or a lookup in the embedded assets under the shell
 * policy. HTML replies also get the server-origin meta tag placed before the closing head tag.
 */
#include "app_scheme.h"

#include <QBuffer>
#include <QFile>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "vova/desktop/app_config.h"
#include "vova/desktop/page_assets.h"

namespace vova::desktop {
namespace {

const QString kScheme = QString::fromUtf8(kAppScheme.data(), kAppScheme.size());
const QString kHost = QString::fromUtf8(kAppHost.data(), kAppHost.size());

// The page-side script of the web channel, which Qt keeps among its resources.
const QString kChannelScriptPath = QStringLiteral("/qwebchannel.js");
const QString kChannelScriptResource = QStringLiteral(":/qtwebchannel/qwebchannel.js");

void reply(QWebEngineUrlRequestJob* job, const QByteArray& type, QByteArray body) {
  // The buffer is a child of the job, so it is freed together with the job once the reply has been
  // read.
  auto* buffer = new QBuffer(job);
  buffer->setData(std::move(body));
  buffer->open(QIODevice::ReadOnly);
  job->reply(type, buffer);
}

}  // namespace

void register_app_scheme() {
  QWebEngineUrlScheme scheme(kScheme.toUtf8());
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl app_url(const QString& path) {
  QUrl url;
  url.setScheme(kScheme);
  url.setHost(kHost);
  url.setPath(path);
  return url;
}

bool is_app_origin(const QUrl& url) {
  // Port -1 means no explicit port, so an address with ':8080' or with user info counts as a
  // different origin and fails the check.
  return url.scheme() == kScheme && url.host() == kHost && url.port() == -1 &&
         url.userInfo().isEmpty();
}

// The origin passed the configuration's check (host characters, digits and the scheme's
// punctuation only), so it needs no escaping inside the attribute.
AppSchemeHandler::AppSchemeHandler(std::string shell_policy, std::string server_origin,
                                   QObject* parent)
    : QWebEngineUrlSchemeHandler(parent),
      shell_policy_(std::move(shell_policy)),
      server_origin_meta_("<meta name=\"vova-server-origin\" content=\"" + server_origin + "\">") {}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (job->requestMethod() != "GET" || !is_app_origin(url)) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  // The path stays percent-encoded, so '/a%20b' is looked up exactly as written rather than
  // decoded first.
  const QString path = url.path(QUrl::FullyEncoded);
  if (path == kChannelScriptPath) {
    QFile script(kChannelScriptResource);
    if (!script.open(QIODevice::ReadOnly)) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    reply(job, "text/javascript", script.readAll());
    return;
  }
  const QByteArray key = path.toUtf8();
  auto served = serve_page_path(embedded_page_assets(), {key.constData(), size_t(key.size())},
                                shell_policy_);
  if (!served) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  if (served->content_type == "text/html") {
    const size_t head_end = served->body.find("</head>");
    // With no closing head tag the meta tag goes in at position 0, the very start of the body.
    served->body.insert(head_end == std::string::npos ? 0 : head_end, server_origin_meta_);
  }
  reply(job, QByteArray::fromStdString(served->content_type),
        QByteArray::fromStdString(served->body));
}

}  // namespace vova::desktop
