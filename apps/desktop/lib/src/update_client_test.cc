// The updater against the TLS test server, with a key pair and signatures made by the
// minisign program itself.
#include "vova/desktop/update_client.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "vault/test_files.h"
#include "vova/desktop/minisign.h"
#include "vova/desktop/package_install.h"
#include "vova/test_server/test_pki.h"
#include "vova/test_server/update_routes.h"

namespace vova::desktop::update_client_test {
namespace {

namespace fs = std::filesystem;

using client::testing::write_file;
using client::testing::read_file_text;

// The output of a command, or none when it failed.
std::optional<std::string> run(const std::string& command) {
  // Collects the whole output; a non-zero exit status counts as failure even when there was
  // output.
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  char buffer[256];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

std::string base64(const std::string& bytes) {
  // The encoded length includes a terminating NUL, which is dropped below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const uint8_t*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// A program that prints its version, padded past one install chunk so that the progress
// has several chunks.
std::string program_printing(const std::string& version) {
  // The result is 29 bytes of script plus kInstallChunkBytes + 1001 bytes of comment filler and
  // newline, that is kInstallChunkBytes + 1030 in all, so it installs in two chunks.
  return "#!/bin/sh\necho " + version + "\nexit 0\n#" + std::string(kInstallChunkBytes + 1000, 'x') + "\n";
}

class UpdateClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the minisign program the fixture fails rather than skips.
    ASSERT_TRUE(run("command -v minisign")) << "the minisign program is needed";
    // The folder is named by process id and cleared first, so a leftover from an earlier run under
    // the same id cannot leak into this one.
    dir_ = fs::temp_directory_path() / ("vova-update-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "app");
    const std::string keys = "-p " + (dir_ / "k.pub").string() + " -s " + (dir_ / "k.key").string();
    // The key pair is generated without a password; stdin from /dev/null keeps minisign from
    // waiting for input.
    ASSERT_TRUE(run("minisign -G -W " + keys + " </dev/null"));

    // The settings take the whole public key file, base64 encoded.
    settings_.pubkey = base64(read_file_text(dir_ / "k.pub"));
    settings_.current_version = "0.1.4";
    settings_.executable = dir_ / "app" / "vova_desktop";
    settings_.transport.extra_roots_pem = test_server::kTestCaPem;
    // The installed program prints 0.1.4 and the release prints 0.1.5, so running it afterwards
    // shows which one is in place.
    write_file(settings_.executable, program_printing("0.1.4"));
    fs::permissions(settings_.executable, fs::perms(0755));
    release_.version = "0.1.5";
    release_.build = "b15";
    release_.package = program_printing("0.1.5");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes the package to a file, signs it with the secret key and returns the signature file's
  // text; an empty string means signing failed.
  std::string sign(const std::string& package) {
    write_file(dir_ / "package", package);
    if (!run("minisign -S -s " + (dir_ / "k.key").string() + " -m " + (dir_ / "package").string() +
             " -t 'vozero 0.1.5' </dev/null")) {
      return "";
    }
    return read_file_text(dir_ / "package.minisig");
  }

  // Serves the release and points the updater's endpoint at it.
  void serve() {
    // The server gets its own copy of release_, so later changes to release_ do not reach it.
    test_server::add_update_routes(server_, std::make_shared<test_server::UpdateRelease>(release_));
    ASSERT_TRUE(server_.start());
    settings_.endpoint = server_.origin() + "/updates/latest.json";
  }

  // Used to show that an install leaves no other file beside the program.
  std::vector<std::string> files_in_app_folder() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "app")) names.push_back(entry.path().filename());
    return names;
  }

  fs::path dir_;
  UpdaterSettings settings_;
  test_server::UpdateRelease release_;
  test_server::TestServer server_;
};

TEST_F(UpdateClientTest, SignedPackageIsInstalledOverTheProgramWhichThenRunsTheNewVersion) {
  release_.signature = sign(release_.package);
  ASSERT_FALSE(release_.signature.empty());
  // The signature is checked with minisign itself first, so a later failure points at the updater
  // and not at the signing.
  ASSERT_TRUE(run("minisign -Vm " + (dir_ / "package").string() + " -p " + (dir_ / "k.pub").string()));
  serve();

  auto offer = check_for_update(settings_);
  ASSERT_TRUE(offer.has_value()) << offer.error();
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->version, "0.1.5");

  std::vector<Json> events;
  auto installed = download_and_install(settings_, **offer, [&](const Json& e) { events.push_back(e); });
  ASSERT_TRUE(installed.has_value()) << installed.error();

  const size_t total = release_.package.size();
  // With the package of kInstallChunkBytes + 1030 bytes, the loop expects Started, then Progress
  // events of kInstallChunkBytes and of 1030, then Finished.
  std::vector<Json> expected = {{{"event", "Started"}, {"data", {{"contentLength", total}}}}};
  for (size_t at = 0; at < total; at += kInstallChunkBytes) {
    expected.push_back(Json{{"event", "Progress"},
                        {"data", {{"chunkLength", std::min(kInstallChunkBytes, total - at)}}}});
  }
  expected.push_back({{"event", "Finished"}});
  EXPECT_EQ(events, expected);

  EXPECT_EQ(read_file_text(settings_.executable), release_.package);
  // The replaced file keeps mode 0755, so the program can still be run.
  EXPECT_EQ(fs::status(settings_.executable).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(files_in_app_folder(), std::vector<std::string>{"vova_desktop"});
  EXPECT_EQ(run(settings_.executable.string()), "0.1.5\n");
}

TEST_F(UpdateClientTest, TheSameReleaseOffersNothing) {
  // A feed version equal to current_version gives an offer of none, not an error.
  release_.version = "0.1.4";
  release_.signature = sign(release_.package);
  serve();
  auto offer = check_for_update(settings_);
  ASSERT_TRUE(offer.has_value()) << offer.error();
  EXPECT_FALSE(offer->has_value());
}

TEST_F(UpdateClientTest, PlainHttpEndpointIsRefusedBeforeAnyRequest) {
  // A plain-HTTP server with the same routes; the updater must refuse its http origin before
  // sending anything.
  test_server::TestServer plain({.transport = test_server::Transport::kPlainHttp});
  test_server::add_update_routes(plain, std::make_shared<test_server::UpdateRelease>(release_));
  ASSERT_TRUE(plain.start());
  settings_.endpoint = plain.origin() + "/updates/latest.json";
  auto offer = check_for_update(settings_);
  ASSERT_FALSE(offer.has_value());
  EXPECT_TRUE(offer.error().starts_with("cannot fetch the update feed: network: ")) << offer.error();
  // No request reached the server at all.
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(UpdateClientTest, CertificateOfAnUntrustedCaIsRefused) {
  release_.signature = sign(release_.package);
  serve();
  // Only the other CA is trusted now, so the test server's certificate is refused.
  settings_.transport.extra_roots_pem = test_server::kOtherCaPem;
  EXPECT_FALSE(check_for_update(settings_).has_value());
}

// Byte positions inside the four-line signature file.
size_t line_start(const std::string& text, int line) {
  size_t at = 0;
  for (int i = 0; i < line; ++i) at = text.find('\n', at) + 1;
  return at;
}

TEST_F(UpdateClientTest, OneFlippedByteIsRefusedAndNothingIsWritten) {
  const std::string good = sign(release_.package);
  ASSERT_FALSE(good.empty());
  struct Flip {
    const char* name;
    bool in_package;
    int line;       // of the signature file
    size_t offset;  // from the start of that line, or of the package
  };
  // One flip inside the package at each end and one in each part of the signature file; every one
  // must be refused. The package end offset is size - 2 because the last byte is the newline.
  const Flip flips[] = {
      {"package start", true, 0, 0},
      {"package end", true, 0, release_.package.size() - 2},
      {"signature bytes", false, 1, 40},
      {"key id", false, 1, 5},
      {"trusted comment", false, 2, 20},
      {"comment signature", false, 3, 30},
  };
  const std::string original = read_file_text(settings_.executable);
  for (const Flip& flip : flips) {
    SCOPED_TRACE(flip.name);
    UpdateOffer offer;
    offer.version = "0.1.5";
    offer.signature = good;
    std::string package = release_.package;
    if (flip.in_package) {
      package[flip.offset] ^= 0x01;
    } else {
      // A signature flip changes only the offer's copy, while the served package stays good.
      offer.signature[line_start(good, flip.line) + flip.offset] ^= 0x01;
    }
    // A fresh server for each case serves the package for that case.
    test_server::TestServer server;
    test_server::UpdateRelease release = release_;
    release.package = package;
    test_server::add_update_routes(server, std::make_shared<test_server::UpdateRelease>(release));
    ASSERT_TRUE(server.start());
    offer.url = server.origin() + "/updates/vova_desktop-0.1.5";

    int events = 0;
    auto installed = download_and_install(settings_, offer, [&](const Json&) { ++events; });
    ASSERT_FALSE(installed.has_value());
    EXPECT_TRUE(installed.error().starts_with("update refused: ")) << installed.error();
    // A refusal must come before any progress event and leave the program and its folder
    // unchanged.
    EXPECT_EQ(events, 0);
    EXPECT_EQ(read_file_text(settings_.executable), original);
    EXPECT_EQ(files_in_app_folder(), std::vector<std::string>{"vova_desktop"});
  }
}

TEST_F(UpdateClientTest, SignatureIsAlsoAcceptedAsBase64AndLegacyKindIsRefused) {
  const std::string good = sign(release_.package);
  auto key = parse_minisign_public_key(settings_.pubkey);
  ASSERT_TRUE(key.has_value()) << key.error();
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(release_.package.data()),
                                       release_.package.size());
  // The signature is accepted both as the file's text and as that text base64 encoded.
  EXPECT_TRUE(verify_minisign(*key, good, bytes).has_value());
  EXPECT_TRUE(verify_minisign(*key, base64(good), bytes).has_value());

  // -l asks minisign for a legacy signature, which verify_minisign must refuse.
  ASSERT_TRUE(run("minisign -S -l -s " + (dir_ / "k.key").string() + " -m " +
                  (dir_ / "package").string() + " -x " + (dir_ / "legacy.minisig").string() +
                  " </dev/null"));
  auto legacy = verify_minisign(*key, read_file_text(dir_ / "legacy.minisig"), bytes);
  ASSERT_FALSE(legacy.has_value());
  EXPECT_EQ(legacy.error(), "signature is not of the pre-hashed kind");
}

TEST(MinisignKey, RefusesWhatIsNotAKeyFile) {
  const std::string cases[] = {
      "not base64!",
      // One line only.
      "dW50cnVzdGVkIGNvbW1lbnQ6IGtleQ==",
  };
  // Neither input parses as a public key.
  for (const std::string& c : cases) EXPECT_FALSE(parse_minisign_public_key(c).has_value()) << c;
}

}  // namespace
}  // namespace vova::desktop::update_client_test
