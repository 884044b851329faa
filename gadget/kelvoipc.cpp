// The library's C interface over the shared client. No exception leaves
// these functions: a failure to make the client is NULL from
// kelvoipc_gadget_new, a failure during a request is the "service not
// ready" document.

#include "gadget/kelvoipc.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "gadget/GadgetModule.h"
#include "gadget/QuitFlag.h"

#define KELVOIPC_API extern "C" __attribute__((visibility("default")))

struct kelvoipc_gadget {
  veltrix::gadget::GadgetClient* client;
};

namespace {

char* Copy(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

KELVOIPC_API kelvoipc_gadget* kelvoipc_gadget_new(void) {
  auto* gadget = new (std::nothrow) kelvoipc_gadget{nullptr};
  if (gadget == nullptr) return nullptr;
  try {
    gadget->client = veltrix::gadget::GadgetModule::Instance().Acquire();
  } catch (...) {
    gadget->client = nullptr;
  }
  if (gadget->client == nullptr) {
    delete gadget;
    return nullptr;
  }
  return gadget;
}

KELVOIPC_API void kelvoipc_gadget_free(kelvoipc_gadget* gadget) {
  if (gadget == nullptr) return;
  veltrix::gadget::GadgetModule::Instance().Release();
  delete gadget;
}

KELVOIPC_API char* kelvoipc_gadget_request(kelvoipc_gadget* gadget, const char* xml) {
  if (gadget == nullptr || xml == nullptr) return nullptr;
  try {
    return Copy(gadget->client->Request(xml));
  } catch (...) {
    return Copy(veltrix::gadget::GadgetClient::kServiceNotReady);
  }
}

KELVOIPC_API int kelvoipc_gadget_should_close(kelvoipc_gadget* gadget) {
  if (gadget == nullptr) return 0;
  try {
    return veltrix::gadget::QuitFlag::IsRaised() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

KELVOIPC_API void kelvoipc_free(char* text) { std::free(text); }
