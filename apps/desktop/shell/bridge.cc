/*
 * Carries the page's commands. invoke wraps each call in a promise whose future the web channel
 * returns, then checks the page's origin. route then sends the command, by its admitted kind, to
 * the dispatcher, a dialog, the updater or the process. Every path ends in one call of the reply,
 * which turns the result into the ok/value or ok/error envelope and finishes the promise; dialog
 * and updater replies arrive later on the event loop.
 */
#include "bridge.h"

#include <QCoreApplication>
#include <QProcess>
#include <QPointer>
#include <QPromise>
#include <QWebEnginePage>
#include <memory>

#include "app_scheme.h"
#include "dialogs.h"
#include "vova/desktop/command_entry.h"
#include "vova/desktop/dispatcher.h"
#include "vova/desktop/ipc_permissions.h"

namespace vova::desktop {
namespace {

QString envelope(const CommandResult& result) {
  Json out = result ? Json{{"ok", true}, {"value", *result}}
                    : Json{{"ok", false}, {"error", result.error()}};
  // The error handler replaces invalid UTF-8 in strings instead of throwing, so a result holding
  // bad bytes still produces an envelope.
  return QString::fromStdString(out.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The options object of a shell command; a payload that is not JSON counts as none.
Json options_of(const std::string& payload) {
  // With exceptions off, text that is not JSON yields a discarded value, which is not an object,
  // so every option then reads as absent.
  return Json::parse(payload, nullptr, /*allow_exceptions=*/false);
}

}  // namespace

Bridge::Bridge(QWidget* window, QWebEnginePage* page, const Updater& updater, QObject* parent)
    : QObject(parent), window_(window), page_(page), updater_(updater) {}

QFuture<QString> Bridge::invoke(const QString& command, const QString& payload) {
  auto promise = std::make_shared<QPromise<QString>>();
  promise->start();
  QFuture<QString> future = promise->future();
  // The promise is held by shared pointer so that a reply kept by a dialog or the updater keeps it
  // alive after invoke has returned.
  ReplyFn reply = [promise](CommandResult result) {
    promise->addResult(envelope(result));
    promise->finish();
  };
  // The origin is checked on each call against the page's current address, not once at setup.
  if (!is_app_origin(page_->url())) {
    reply(command_error("IPC is only open to the app's own page"));
  } else {
    route(command.toStdString(), payload.toStdString(), std::move(reply));
  }
  return future;
}

void Bridge::route(const std::string& command, const std::string& payload, ReplyFn reply) {
  switch (admit_ipc_command(command)) {
    case IpcCommand::Vova: {
      auto call = read_vova_call(payload);
      if (!call) return reply(command_error(std::move(call.error())));
      if (state_ == nullptr) {
        return reply(command_error(
            "state not managed for field `state` on command `vova`. You must call `.manage()` "
            "before using this command"));
      }
      return dispatch_command(*state_, std::move(call->cmd), std::move(call->args),
                              std::move(reply));
    }
    case IpcCommand::ScreenProtect: return screen_protect(payload, std::move(reply));
    case IpcCommand::DialogOpen: return open_file_dialog(window_, options_of(payload), std::move(reply));
    case IpcCommand::DialogSave: return save_file_dialog(window_, options_of(payload), std::move(reply));
    case IpcCommand::DialogMessage: return message_dialog(window_, options_of(payload), std::move(reply));
    case IpcCommand::UpdaterCheck: return updater_.check(std::move(reply));
    case IpcCommand::UpdaterDownloadAndInstall: return download_and_install_update(std::move(reply));
    case IpcCommand::ProcessExit: {
      const Json options = options_of(payload);
      // Non-object options, a missing code or a non-integer code all give exit code 0; for example
      // {"code": 3} exits with 3 and {"code": "3"} with 0.
      const Json code = options.is_object() ? options.value("code", Json(0)) : Json(0);
      reply(Json());
      QCoreApplication::exit(code.is_number_integer() ? code.get<int>() : 0);
      return;
    }
    case IpcCommand::ProcessRestart: {
      // The first argument, the program path, is dropped so the new process gets only the
      // arguments that followed it.
      if (!QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                   QCoreApplication::arguments().mid(1))) {
        return reply(command_error("restart failed: the program could not be started"));
      }
      reply(Json());
      QCoreApplication::exit(0);
      return;
    }
    case IpcCommand::NotAllowed:
      return reply(command_error(command + " not allowed: the page has no grant for it"));
    case IpcCommand::NotFound: return reply(command_error("Command " + command + " not found"));
  }
}

// Keeps the argument checks of the command and replies null: there is no capture
// exclusion to switch on this system (see screenProtectSupported).
void Bridge::screen_protect(const std::string& payload, ReplyFn reply) {
  const Json options = options_of(payload);
  if (!options.is_object() || !options.contains("on")) {
    return reply(command_error(missing_key_text("screen_protect", "on")));
  }
  if (!options["on"].is_boolean()) {
    return reply(command_error(invalid_type_text("screen_protect", "on", options["on"], "a boolean")));
  }
  reply(Json());
}

// The updater works on the thread pool; its progress messages and its reply are handed to
// this thread in the order they were made, so the page sees "Finished" before the reply.
void Bridge::download_and_install_update(ReplyFn reply) {
  QPointer<Bridge> self(this);
  auto progress = [self](const Json& message) {
    // The message is turned into text on the calling thread; the emit runs on the application's
    // thread and is skipped if the bridge was destroyed before it ran.
    QMetaObject::invokeMethod(qApp, [self, text = QString::fromStdString(message.dump())] {
      if (self) emit self->updateProgress(text);
    }, Qt::QueuedConnection);
  };
  // One reply instance is shared by the completion callback and the queued call it posts.
  auto shared_reply = std::make_shared<ReplyFn>(std::move(reply));
  updater_.download_and_install(progress, [shared_reply](CommandResult result) {
    QMetaObject::invokeMethod(qApp, [shared_reply, result = std::move(result)]() mutable {
      (*shared_reply)(std::move(result));
    }, Qt::QueuedConnection);
  });
}

}  // namespace vova::desktop
