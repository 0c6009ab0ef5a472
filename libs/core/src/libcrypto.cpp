#include "cw/core/libcrypto.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

namespace cw {
namespace {

constexpr const char* kLibrary = "libcrypto.so.3";

// Empty when every entry point was found, else why not.
std::string open_libcrypto(LibCrypto& lib) {
  void* handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return why != nullptr ? why : kLibrary;
  }
  std::string missing;
  auto get = [&](auto& entry, const char* name) {
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(handle, name));
    if (entry == nullptr && missing.empty()) missing = std::string(kLibrary) + ": no " + name;
  };
  get(lib.EVP_MD_CTX_new, "EVP_MD_CTX_new");
  get(lib.EVP_MD_CTX_free, "EVP_MD_CTX_free");
  get(lib.EVP_sha256, "EVP_sha256");
  get(lib.EVP_DigestInit_ex, "EVP_DigestInit_ex");
  get(lib.EVP_DigestUpdate, "EVP_DigestUpdate");
  get(lib.EVP_DigestFinal_ex, "EVP_DigestFinal_ex");
  get(lib.HMAC, "HMAC");
  get(lib.RAND_bytes, "RAND_bytes");
  get(lib.SHA256, "SHA256");
  return missing;
}

}  // namespace

const LibCrypto& libcrypto() {
  static const LibCrypto lib = [] {
    LibCrypto opened;
    if (std::string why = open_libcrypto(opened); !why.empty()) {
      std::fprintf(stderr, "error while loading shared libraries: %s\n", why.c_str());
      std::abort();
    }
    return opened;
  }();
  return lib;
}

}  // namespace cw
