// Loading the library into a program: no thread until the first object,
// the receiver thread goes with the last one, and the dynamic symbol table
// offers the C interface and nothing else.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

namespace {

int Threads() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

TEST(KelvoipcLoad, NoThreadStartsBeforeTheFirstObject) {
  setenv("AMBERVALE_IPC_NAMESPACE", "kelvoipc-load-test-none", 1);
  const int before = Threads();
  void* library = dlopen(KELVOIPC_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_EQ(Threads(), before);

  using New = void* (*)();
  using Free = void (*)(void*);
  auto make = reinterpret_cast<New>(dlsym(library, "kelvoipc_gadget_new"));
  auto release = reinterpret_cast<Free>(dlsym(library, "kelvoipc_gadget_free"));
  ASSERT_NE(make, nullptr);
  ASSERT_NE(release, nullptr);
  // A sanitizer's runtime may start a thread of its own with the first
  // thread of the process; the counts below are taken relative to it.
  void* first = make();
  const int with_one = Threads();
  EXPECT_GT(with_one, before);
  void* second = make();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Threads(), with_one) << "one receiver thread, shared";
  release(first);
  EXPECT_EQ(Threads(), with_one);
  release(second);
  EXPECT_EQ(Threads(), with_one - 1) << "the receiver goes with the last object";
  dlclose(library);
}

TEST(KelvoipcLoad, OnlyTheInterfaceIsExported) {
  const std::string command = std::string("nm -D --defined-only '") + KELVOIPC_PATH + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> exported;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char kind = 0;
    char name[400] = {};
    // "ADDRESS KIND NAME"
    if (std::sscanf(line, "%*s %c %399s", &kind, name) == 2 && kind != 'A') exported.insert(name);
  }
  ASSERT_EQ(pclose(pipe), 0);
  const std::set<std::string> expected = {"kelvoipc_gadget_new@@KELVOIPC_1", "kelvoipc_gadget_free@@KELVOIPC_1",
                                          "kelvoipc_gadget_request@@KELVOIPC_1",
                                          "kelvoipc_gadget_should_close@@KELVOIPC_1", "kelvoipc_free@@KELVOIPC_1"};
  EXPECT_EQ(exported, expected);
}

}  // namespace
