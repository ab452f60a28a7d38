// The README's run command as a user runs it: `bash scripts/run.sh` in this clone, with an
// empty home folder of its own and an X server of its own (Xvfb, without a window manager).
// Each test waits for what the user would see (the window's first screen drawn on the X
// screen, the local server answering), closes the window as a window manager does (the
// WM_DELETE_WINDOW message), and checks that the server stopped and that no lock, register
// or process is left. The tree is built before ctest runs: the script is told so
// (VOVA_RUN_BUILT=1), so that it rebuilds nothing under the tests that run beside this one.
// Usage: vova_run_command_test SOURCE_DIR VOVA_DESKTOP

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "x_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string g_source_dir;
std::string g_desktop_program;
std::string g_display;  // ":N", this program's Xvfb

// The screen is wide enough for a window (1180 pixels wide) beside the middle, where the
// program places a new window: a window moved to the left edge is never under the next one.
constexpr char kScreen[] = "3600x800";

// How long one step may take on a busy two-core machine before the test gives up on it.
constexpr auto kStepLimit = std::chrono::seconds(180);

bool wait_until(const std::function<bool()>& done) {
  const auto end = Clock::now() + kStepLimit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether a process of the group is still running (one that has ended but is not yet
// reaped does not count).
bool group_running(pid_t group) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string stat = read_file(entry.path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &pgrp) == 3 && pgrp == group &&
        state != 'Z') {
      return true;
    }
  }
  return false;
}

// A process in a session (and process group) of its own, its output in a file: what it
// starts (the server, the window and its engine's processes) is ended with it when a test
// fails.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& output)
      : output_(output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::vector<char*> args, vars;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
    args.push_back(nullptr);
    vars.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, &attr, args.data(), vars.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    if (!code_) ::waitpid(pid_, nullptr, 0);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  std::string output() const { return read_file(output_); }

  // The exit code once it has ended (a signal counts as 128 + its number), else nothing.
  std::optional<int> ended() {
    if (code_ || pid_ <= 0) return code_;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return code_;
  }
  std::optional<int> wait_for_end() {
    wait_until([&] { return ended().has_value(); });
    return ended();
  }

 private:
  fs::path output_;
  pid_t pid_ = -1;
  std::optional<int> code_;
};

// The X screen as a window manager sees it: the program's windows, their titles and pixels.
class Screen {
 public:
  struct Window {
    xcb_window_t id;
    std::string title;
  };

  Screen() : conn_(xcb_connect(g_display.c_str(), nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    utf8_ = atom("UTF8_STRING");
    net_wm_name_ = atom("_NET_WM_NAME");
    wm_protocols_ = atom("WM_PROTOCOLS");
    wm_delete_ = atom("WM_DELETE_WINDOW");
  }
  ~Screen() { xcb_disconnect(conn_); }
  bool connected() const { return xcb_connection_has_error(conn_) == 0; }

  // The program's windows on the screen (mapped, titled "Vozero..."), oldest first.
  std::vector<Window> windows() {
    std::vector<Window> out;
    auto tree = reply(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr));
    if (!tree) return out;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      auto attributes = reply(xcb_get_window_attributes_reply(
          conn_, xcb_get_window_attributes(conn_, children[i]), nullptr));
      if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      const std::string title = window_title(children[i]);
      if (title.starts_with("Vozero")) out.push_back({children[i], title});
    }
    return out;
  }

  // Whether the window shows the page's first screen: its text and surfaces, many colours
  // where an empty window or the start frame has a few, and the card in its middle.
  bool drawn(xcb_window_t window) {
    auto geometry = reply(xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr));
    if (!geometry) return false;
    auto image = reply(xcb_get_image_reply(
        conn_,
        xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u),
        nullptr));
    if (!image || xcb_get_image_data_length(image.get()) < geometry->width * geometry->height * 4) return false;
    const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image.get()));
    const auto pixel = [&](int x, int y) { return pixels[y * geometry->width + x] & 0xffffff; };
    std::unordered_set<uint32_t> colours;
    for (int y = 0; y < geometry->height; y += 4) {
      for (int x = 0; x < geometry->width; x += 4) colours.insert(pixel(x, y));
    }
    return colours.size() > 20 && pixel(geometry->width / 2, geometry->height / 2) == 0xffffff;
  }

  void move(xcb_window_t window, int x, int y) {
    const uint32_t position[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    xcb_configure_window(conn_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
    sync();
  }

  // What a window manager sends when the user closes the window.
  void close(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = wm_protocols_;
    event.data.data32[0] = wm_delete_;
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(conn_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    sync();
  }

 private:
  template <typename T>
  static std::unique_ptr<T, decltype(&free)> reply(T* r) {
    return {r, &free};
  }

  xcb_atom_t atom(const char* name) {
    auto r = reply(xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, std::strlen(name), name), nullptr));
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }

  std::string window_title(xcb_window_t window) {
    auto r = reply(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, window, net_wm_name_, utf8_, 0, 1024), nullptr));
    if (!r) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                       xcb_get_property_value_length(r.get()));
  }

  // A round trip: every request sent before it has been carried out.
  void sync() { free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

  xcb_connection_t* conn_;
  xcb_window_t root_;
  xcb_atom_t utf8_, net_wm_name_, wm_protocols_, wm_delete_;
};

// The port of an origin "http://127.0.0.1:PORT".
int origin_port(const std::string& origin) {
  const size_t colon = origin.rfind(':');
  return colon == std::string::npos ? 0 : std::atoi(origin.c_str() + colon + 1);
}

// Connects to 127.0.0.1:port: the status line of the server's answer to a request, or the
// connection's error ("refused").
std::string ask_server(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const timeval limit{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string answer;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    answer = errno == ECONNREFUSED ? std::string("refused") : std::string(std::strerror(errno));
  } else {
    const std::string request = "GET /version.json HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[256];
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got > 0) answer.assign(buffer, static_cast<size_t>(got));
    }
    answer = answer.substr(0, answer.find('\r'));
  }
  ::close(fd);
  return answer;
}

class RunCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vova-run-command-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    home_ = pattern;
    fs::create_directory(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_TRUE(screen_.connected()) << g_display;
  }
  void TearDown() override {
    runs_.clear();  // ends what a failed test left running, before its folders go
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  // `bash scripts/run.sh ARGS` as a user starts it in the clone, with this test's home.
  Child& run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"bash", "scripts/run.sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    const std::vector<std::string> env = {
        "PATH=" + path, "HOME=" + home_.string(), "XDG_RUNTIME_DIR=" + (home_ / "run").string(),
        "DISPLAY=" + g_display, "LANG=C.UTF-8", "VOVA_RUN_BUILT=1"};
    const fs::path output = home_ / ("run-" + std::to_string(runs_.size()) + ".out");
    // The script finds its clone from its own path; it is started from the clone as the
    // README says.
    std::vector<std::string> in_clone = {"sh", "-c", "cd \"$0\" && exec \"$@\"", g_source_dir};
    in_clone.insert(in_clone.end(), argv.begin(), argv.end());
    runs_.push_back(std::make_unique<Child>(in_clone, env, output));
    return *runs_.back();
  }

  // Waits for a window titled `title` to show the first screen, while `run` goes on.
  std::optional<xcb_window_t> first_screen(Child& run, const std::string& title) {
    std::optional<xcb_window_t> found;
    wait_until([&] {
      if (run.ended()) return true;
      for (const auto& w : screen_.windows()) {
        if (w.title == title && screen_.drawn(w.id)) found = w.id;
      }
      return found.has_value();
    });
    return found;
  }

  fs::path app_data() const { return home_ / ".local/share/com.vozero.desktop"; }
  fs::path server_dir() const { return app_data() / "local-server"; }
  int server_port() const { return origin_port(read_file(server_dir() / "origin")); }

  // The run has ended by itself with 0 once its window closed, and left no process behind.
  void expect_closed(Child& run, xcb_window_t window) {
    screen_.close(window);
    EXPECT_EQ(run.wait_for_end(), 0) << run.output();
    // The engine's processes end shortly after the program.
    EXPECT_TRUE(wait_until([&] { return !group_running(run.pid()); })) << "a process of the run is left";
  }

  // Once every window has closed: the server has stopped, and its register, its address
  // and every lock are gone; its data and log stay for the next run.
  void expect_nothing_left(int port, const std::vector<fs::path>& window_folders) {
    EXPECT_EQ(ask_server(port), "refused");
    for (const char* name : {"lock", "windows", "pid", "origin"}) {
      EXPECT_FALSE(fs::exists(server_dir() / name)) << name;
    }
    EXPECT_TRUE(fs::exists(server_dir() / "data" / "state.sqlite"));
    for (const auto& folder : window_folders) EXPECT_FALSE(fs::exists(folder / "window.lock")) << folder;
  }

  fs::path home_;
  Screen screen_;
  std::vector<std::unique_ptr<Child>> runs_;
};

TEST_F(RunCommand, OpensTheWindowOnALocalServerThatStopsWhenTheWindowCloses) {
  Child& run = this->run({});
  ASSERT_TRUE(run.started());
  const auto window = first_screen(run, "Vozero");
  ASSERT_TRUE(window) << "no window with the first screen; the run's output:\n" << run.output();
  const int port = server_port();
  EXPECT_TRUE(ask_server(port).starts_with("HTTP/1.1 ")) << ask_server(port);
  EXPECT_TRUE(fs::exists(app_data() / "window.lock"));
  const std::string output = run.output();
  for (const char* stage : {"== server: the local server at http://127.0.0.1:", "== window: "}) {
    EXPECT_NE(output.find(stage), std::string::npos) << stage << " in:\n" << output;
  }

  expect_closed(run, *window);
  expect_nothing_left(port, {app_data()});
}

// Two windows on one server, one per profile; a second window on a profile that has one is
// refused and changes nothing; the server stays up until the last window closes.
TEST_F(RunCommand, AProfileOfItsOwnBesideTheFirstWindowAndNoSecondWindowOnAProfile) {
  Child& first = run({});
  const auto first_window = first_screen(first, "Vozero");
  ASSERT_TRUE(first_window) << first.output();
  screen_.move(*first_window, 0, 0);
  const int port = server_port();

  Child& tess = run({"--profile", "tess"});
  const auto tess_window = first_screen(tess, "Vozero \u2014 tess");
  ASSERT_TRUE(tess_window) << "the profile's window, titled once with its name; on the screen:\n"
                           << [&] {
                                std::string titles;
                                for (const auto& w : screen_.windows()) titles += w.title + "\n";
                                return titles;
                              }() << tess.output();
  EXPECT_EQ(server_port(), port) << "one server for both windows";
  const fs::path tess_data = app_data() / "profiles/tess/com.vozero.desktop";
  EXPECT_TRUE(fs::exists(tess_data / "window.lock"));

  for (const std::vector<std::string>& again : {std::vector<std::string>{}, {"--profile", "tess"}}) {
    Child& refused = run(again);
    EXPECT_EQ(refused.wait_for_end(), 1) << refused.output();
    EXPECT_NE(refused.output().find("This account is open in another Vozero window."), std::string::npos)
        << refused.output();
    EXPECT_FALSE(group_running(refused.pid()));
  }
  EXPECT_EQ(screen_.windows().size(), 2u);
  EXPECT_TRUE(fs::exists(app_data() / "window.lock"));
  EXPECT_TRUE(fs::exists(tess_data / "window.lock"));

  expect_closed(tess, *tess_window);
  EXPECT_FALSE(fs::exists(tess_data / "window.lock"));
  EXPECT_TRUE(ask_server(port).starts_with("HTTP/1.1 ")) << "the first window still uses the server";

  expect_closed(first, *first_window);
  expect_nothing_left(port, {app_data(), tess_data});
}

// A run whose server cannot start (its data folder is a file) ends with a failure that
// shows the server's output, and leaves no lock or register behind.
TEST_F(RunCommand, AFailedStartLeavesNoLock) {
  fs::create_directories(server_dir());
  std::ofstream(server_dir() / "data") << "not a folder";
  Child& run = this->run({});
  EXPECT_EQ(run.wait_for_end(), 1) << run.output();
  EXPECT_NE(run.output().find("The local server did not start"), std::string::npos) << run.output();
  EXPECT_TRUE(screen_.windows().empty());
  for (const char* name : {"lock", "windows", "pid", "origin"}) {
    EXPECT_FALSE(fs::exists(server_dir() / name)) << name;
  }
  EXPECT_FALSE(fs::exists(app_data() / "window.lock"));
}

// --help, --version and refused arguments are answered before anything needs a display.
TEST(ProgramArgumentsWithoutADisplay, AreAnsweredAndEnd) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string starts;
  } cases[] = {
      {{"--help"}, 0, "usage: vova_desktop [--help] [--version] [--profile NAME]\n"},
      {{"--version"}, 0, "Vozero 0.1.4\n"},
      {{"--bogus"}, 2, "unknown option: --bogus\nusage: vova_desktop"},
      {{"--profile", "../x"}, 2, "--profile needs a name"},
      {{"notes.txt"}, 2, "unexpected argument: notes.txt\n"},
  };
  char pattern[] = "/tmp/vova-run-command-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path home = pattern;
  for (const Case& c : cases) {
    std::vector<std::string> argv = {g_desktop_program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Child program(argv, {"HOME=" + home.string(), "PATH=/usr/bin:/bin"}, home / "out");
    EXPECT_EQ(program.wait_for_end(), c.code) << c.args[0] << ": " << program.output();
    EXPECT_TRUE(program.output().starts_with(c.starts)) << c.args[0] << ": " << program.output();
  }
  fs::remove_all(home);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE_DIR VOVA_DESKTOP\n", argv[0]);
    return 2;
  }
  g_source_dir = argv[1];
  g_desktop_program = argv[2];
  vova::testing::XServer x(kScreen);
  if (x.display().empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  g_display = x.display();
  return RUN_ALL_TESTS();
}
