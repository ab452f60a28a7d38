#include "vova/desktop/view_copies.h"

#include <optional>
#include <system_error>

namespace vova::desktop {

namespace fs = std::filesystem;

fs::path view_folder(const client::Client& client) { return client.account_dir() / "tmp" / "view"; }

client::ClientResult<void> clear_view_copies(client::Client& client) {
  std::optional<client::ClientError> first_failure;
  auto note = [&first_failure](const std::error_code& error) {
    if (error && !first_failure) first_failure = client::ClientError(error);
  };
  // Every copy is made inside the view folder, so emptying it removes the listed ones; a
  // listed path elsewhere is never touched, whatever the state says.
  const fs::path folder = view_folder(client);
  std::error_code error;
  if (fs::exists(folder, error)) {
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      std::error_code removed;
      fs::remove_all(it->path(), removed);
      note(removed);
    }
  }
  note(error);
  if (!client.state().protected_views.empty()) {
    client.state().protected_views.clear();
    if (auto saved = client::save_state(client); !saved && !first_failure) {
      first_failure = saved.error();
    }
  }
  if (first_failure) return std::unexpected(*first_failure);
  return {};
}

}  // namespace vova::desktop
