// Native open, save and message dialogs for the page. Each is window-modal and answers
// when the user closes it, without blocking the event loop meanwhile.
#pragma once

#include "vova/desktop/command_result.h"

class QWidget;

namespace vova::desktop {

// {title, multiple, directory}: a path, a list of paths when `multiple`, or null.
void open_file_dialog(QWidget* window, const Json& options, ReplyFn reply);

// {title, defaultPath}: the chosen path or null.
void save_file_dialog(QWidget* window, const Json& options, ReplyFn reply);

// {message, title, kind: "info" | "warning" | "error", buttons: "Ok" | "OkCancel"}: true
// when the user picked OK.
void message_dialog(QWidget* window, const Json& options, ReplyFn reply);

}  // namespace vova::desktop
