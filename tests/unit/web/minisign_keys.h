// Keys and signatures made by the minisign tool itself, in a fresh temporary folder, as
// a release would be signed. Test helper.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "test_env/test_folder.h"

namespace quorbel::web::testing {

inline std::string base64(const std::string& bytes) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  auto at = [&](std::size_t j) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[j]));
  };
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += {k[n >> 18], k[(n >> 12) & 63], k[(n >> 6) & 63], k[n & 63]};
  }
  if (i + 1 == bytes.size()) {
    unsigned n = at(i) << 16;
    out += {k[n >> 18], k[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned n = at(i) << 16 | at(i + 1) << 8;
    out += {k[n >> 18], k[(n >> 12) & 63], k[(n >> 6) & 63], '='};
  }
  return out;
}

class MinisignKeys {
 public:
  MinisignKeys() { dir_ = test::fresh_test_folder("minisign_"); }
  ~MinisignKeys() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  MinisignKeys(const MinisignKeys&) = delete;
  MinisignKeys& operator=(const MinisignKeys&) = delete;

  // A key pair without password under `name`; true on success.
  bool make_key(const std::string& name) const {
    return run("minisign -G -W -p " + quoted(name + ".pub") + " -s " + quoted(name + ".key"));
  }
  // The base64 of the public key file, as the manifest holds it.
  std::string pubkey_b64(const std::string& name) const { return base64(slurp(name + ".pub")); }

  // Signs `data` with key `name`; the base64 of the signature file, or "" on failure.
  // `legacy` makes the plain "Ed" form, else the pre-hashed one.
  std::string sign_b64(const std::string& name, const std::string& data, bool legacy = false,
                       const std::string& trusted_comment = "quorbel release") const {
    const std::string file = "package-" + std::to_string(counter_++);
    std::ofstream(dir_ / file, std::ios::binary) << data;
    if (!run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(name + ".key") +
             " -m " + quoted(file) + " -x " + quoted(file + ".sig") + " -t " +
             quoted_text(trusted_comment))) {
      return "";
    }
    return base64(slurp(file + ".sig"));
  }

 private:
  std::string quoted(const std::string& file) const { return quoted_text((dir_ / file).string()); }
  static std::string quoted_text(const std::string& t) { return "'" + t + "'"; }
  static bool run(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str()) == 0;
  }
  std::string slurp(const std::string& file) const {
    std::ifstream in(dir_ / file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path dir_;
  mutable int counter_ = 0;
};

}  // namespace quorbel::web::testing
