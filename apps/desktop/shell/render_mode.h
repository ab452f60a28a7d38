// How the window draws. Without a GPU render node (virtual machines, Xvfb) the engine's GL
// runs in software and only slows the start, so there the shell starts without GL; where a
// render node exists GL stays on.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vova::desktop {

struct EnvSetting {
  std::string name;
  std::string value;
};

// True when `dri` holds a render node (renderD*).
bool has_render_node(const std::filesystem::path& dri = "/dev/dri");

// The environment to set before the application object exists; settings the user made
// (read through `getenv`) are kept.
std::vector<EnvSetting> render_settings(bool render_node,
                                        const std::function<const char*(const char*)>& getenv);

// Applies render_settings for this machine to the process environment.
void apply_render_settings();

}  // namespace vova::desktop
