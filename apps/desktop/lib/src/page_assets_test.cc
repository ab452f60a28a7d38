/*
 * Tests serve_page_path against a small table of assets compressed when the test runs. The fixture
 * compresses four bodies and lists each with its plain size. The tests cover which file a path
 * finds, that only HTML gets the policy's meta tag, and that a wrong size, a broken stream or a
 * table without "/index.html" fails.
 */
#include "vova/desktop/page_assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

namespace vova::desktop {
namespace {

std::vector<uint8_t> compress(std::string_view plain) {
  // The buffer starts at the largest size the encoder can produce; n goes in as that size and
  // comes back as the bytes written, which resize keeps.
  std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()));
  size_t n = out.size();
  // EXPECT rather than ASSERT: a failed compression is recorded, and the function still returns.
  EXPECT_TRUE(BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                    reinterpret_cast<const uint8_t*>(plain.data()), &n,
                                    out.data()));
  out.resize(n);
  return out;
}

const std::string kHtml = "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\">"
                          "</head><body><div id=\"root\"></div></body></html>";

class PageAssets : public ::testing::Test {
 protected:
  std::vector<uint8_t> html_ = compress(kHtml), js_ = compress("export {}"),
                       css_ = compress("body{}"), docs_ = compress("<head></head>docs");
  // Each plain size must equal its body's decoded length, "export {}" 9, "body{}" 6,
  // "<head></head>docs" 17, or serving fails.
  std::vector<PageAsset> table_ = {
      {"/index.html", html_, kHtml.size(), ""},
      {"/assets/index-x.js", js_, 9, "'sha256-x'"},
      {"/assets/index-x.css", css_, 6, ""},
      {"/docs/index.html", docs_, 17, ""},
  };
};

TEST_F(PageAssets, PathsFindTheirFileOrTheDocument) {
  struct Case {
    const char* path;
    const char* type;
    const char* body_start;
  } cases[] = {
      {"", "text/html", "<!doctype"},
      {"/", "text/html", "<!doctype"},
      {"/index.html", "text/html", "<!doctype"},
      {"/index", "text/html", "<!doctype"},
      {"/settings", "text/html", "<!doctype"},
      {"/assets/missing.js", "text/html", "<!doctype"},
      {"/Assets/index-x.js", "text/html", "<!doctype"},
      {"/assets/index-x.js", "text/javascript", "export {}"},
      {"/assets/index%2Dx.js", "text/javascript", "export {}"},
      {"/assets/index-x.css", "text/css", "body{}"},
      {"/docs", "text/html", "<head><meta"},
  };
  // "/Assets/index-x.js" differs only by case and falls back to the document; "%2D" decodes to '-'
  // and finds the script; "/docs" finds "/docs/index.html", whose body starts "<head><meta"
  // because the policy tag follows "<head>".
  for (const Case& c : cases) {
    auto r = serve_page_path(table_, c.path, "default-src 'self'");
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->content_type, c.type) << c.path;
    EXPECT_TRUE(r->body.starts_with(c.body_start)) << c.path << ": " << r->body;
  }
}

TEST_F(PageAssets, OnlyHtmlCarriesThePolicy) {
  const std::string meta =
      R"(<meta http-equiv="Content-Security-Policy" content="default-src 'self'">)";
  auto html = serve_page_path(table_, "/", "default-src 'self'");
  ASSERT_TRUE(html);
  // The tag must sit right after "<head>", before the document's own charset meta.
  EXPECT_NE(html->body.find("<head>" + meta + "<meta charset"), std::string::npos) << html->body;
  auto js = serve_page_path(table_, "/assets/index-x.js", "default-src 'self'");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->body, "export {}");
}

TEST_F(PageAssets, DamagedOrMissingFilesFail) {
  // The buffer is now 10 bytes but only 9 are decoded, which the size check refuses.
  table_[1].plain_size = 10;  // the stream decodes to 9 bytes
  EXPECT_FALSE(serve_page_path(table_, "/assets/index-x.js", ""));
  std::vector<uint8_t> junk = {1, 2, 3};
  table_[2].brotli = junk;
  EXPECT_FALSE(serve_page_path(table_, "/assets/index-x.css", ""));
  // subspan(1) drops "/index.html", so "/" has nothing to fall back to and is not found.
  EXPECT_FALSE(serve_page_path(std::span(table_).subspan(1), "/", ""));
}

}  // namespace
}  // namespace vova::desktop
