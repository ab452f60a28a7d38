/*
 * Decides the GL environment from /dev/dri. render_settings depends only on the render-node flag
 * and a getenv callback, and apply_render_settings feeds it the real environment and writes the
 * result into the process.
 */
#include "render_mode.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace vova::desktop {

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code ec;
  // The error code keeps a missing or unreadable folder from throwing; the loop then runs zero
  // times and the answer is false.
  for (const auto& entry : std::filesystem::directory_iterator(dri, ec)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

std::vector<EnvSetting> render_settings(bool render_node,
                                        const std::function<const char*(const char*)>& getenv) {
  if (render_node) return {};
  std::vector<EnvSetting> out;
  auto unless_set = [&](const char* name, const char* value) {
    if (getenv(name) == nullptr) out.push_back({name, value});
  };
  unless_set("QT_XCB_GL_INTEGRATION", "none");
  unless_set("QT_QUICK_BACKEND", "software");
  const char* flags = getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  const std::string_view given = flags == nullptr ? "" : flags;
  if (given.find("--disable-gpu") == std::string_view::npos) {
    out.push_back({"QTWEBENGINE_CHROMIUM_FLAGS",
                   given.empty() ? "--disable-gpu" : std::string(given) + " --disable-gpu"});
  }
  return out;
}

void apply_render_settings() {
  for (const EnvSetting& s :
       render_settings(has_render_node(), [](const char* name) { return std::getenv(name); })) {
    setenv(s.name.c_str(), s.value.c_str(), 1);
  }
}

}  // namespace vova::desktop
