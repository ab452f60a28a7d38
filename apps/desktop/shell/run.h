// The program's start: configuration, the app's scheme, the application object, the window
// "main", then the application state, then the event loop.
#pragma once

namespace vova::desktop {

int run(int argc, char** argv);

}  // namespace vova::desktop
