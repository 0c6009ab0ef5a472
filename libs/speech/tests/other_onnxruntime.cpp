// Another release of ONNX Runtime as the program would find it: the real
// library's OrtGetApiBase, whose function table it hands on, under another
// version string. Built as a module for the runtime tests to open.
#include <dlfcn.h>
#include <onnxruntime_c_api.h>

namespace {

const OrtApiBase* real_base() {
  static const OrtApiBase* base = [] {
    void* handle = ::dlopen(CW_ONNXRUNTIME_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return static_cast<const OrtApiBase*>(nullptr);
    using GetApiBase = const OrtApiBase* (*)();
    auto get = reinterpret_cast<GetApiBase>(::dlsym(handle, "OrtGetApiBase"));
    return get != nullptr ? get() : nullptr;
  }();
  return base;
}

const OrtApi* ORT_API_CALL get_api(uint32_t version) NO_EXCEPTION {
  const OrtApiBase* base = real_base();
  return base != nullptr ? base->GetApi(version) : nullptr;
}

const char* ORT_API_CALL version_string() NO_EXCEPTION {
  return "1.30.0";
}

const OrtApiBase other_base{get_api, version_string};

}  // namespace

extern "C" __attribute__((visibility("default"))) const OrtApiBase* ORT_API_CALL OrtGetApiBase()
    NO_EXCEPTION {
  return &other_base;
}
