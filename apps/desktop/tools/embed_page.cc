// Build tool: turns the page's output folder into a C++ source holding every file
// Brotli-compressed, with the SHA-256 digest of each script for the shell's policy.
// Usage: vova_embed_page <page folder> <output .cc>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool read_file(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

bool compress(const std::string& plain, std::vector<uint8_t>& out) {
  out.resize(BrotliEncoderMaxCompressedSize(plain.size()));
  size_t n = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             plain.size(), reinterpret_cast<const uint8_t*>(plain.data()), &n,
                             out.data())) {
    return false;
  }
  out.resize(n);
  return true;
}

// "'sha256-" + standard base64 of the digest + "'", as a policy source.
std::string script_digest(const std::string& plain) {
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), digest);
  char b64[64];
  int n = EVP_EncodeBlock(reinterpret_cast<uint8_t*>(b64), digest, sizeof digest);
  return "'sha256-" + std::string(b64, n) + "'";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <page folder> <output .cc>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  if (ec || files.empty()) {
    std::fprintf(stderr, "embed_page: cannot read the page folder %s\n", argv[1]);
    return 1;
  }
  std::sort(files.begin(), files.end());

  std::ostringstream data, table;
  data << "// Generated from the built page; do not edit.\n"
          "#include \"vova/desktop/page_assets.h\"\n\nnamespace vova::desktop {\nnamespace {\n";
  table << "constexpr PageAsset kAssets[] = {\n";
  for (size_t i = 0; i < files.size(); ++i) {
    std::string plain;
    std::vector<uint8_t> packed;
    if (!read_file(files[i], plain) || !compress(plain, packed)) {
      std::fprintf(stderr, "embed_page: cannot pack %s\n", files[i].c_str());
      return 1;
    }
    const std::string path = (fs::path("/") / fs::relative(files[i], root)).generic_string();
    data << "constexpr uint8_t kFile" << i << "[] = {";
    for (size_t j = 0; j < packed.size(); ++j) {
      data << (j % 24 == 0 ? "\n" : "") << unsigned(packed[j]) << ',';
    }
    data << "};\n";
    const std::string digest = path.ends_with(".js") ? script_digest(plain) : "";
    table << "    {\"" << path << "\", kFile" << i << ", " << plain.size() << ", \"" << digest
          << "\"},\n";
  }
  table << "};\n\n}  // namespace\n\nstd::span<const PageAsset> embedded_page_assets() { return "
           "kAssets; }\n\n}  // namespace vova::desktop\n";

  std::ofstream out(argv[2], std::ios::binary);
  out << data.str() << table.str();
  return out ? 0 : 1;
}
