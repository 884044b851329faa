#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltrix::nut {

// Who may log in over the network (the computers that shut down when this
// UPS runs out): netusers.xml in the data folder,
//   <users><user><name>monuser</name><password>secret</password></user></users>
// The file holds passwords, so it is refused (and nobody may log in) when
// its group or others may read it, when it is not a regular file or when it
// belongs to another user than the service's. Passwords are compared in
// time that does not depend on where they differ.
// Threads: loaded on one thread, then only read.
class NetUsers {
 public:
  static constexpr char kFileName[] = "netusers.xml";

  // Reads `folder`/netusers.xml. `problem` says why nothing was taken (empty
  // when the file is simply missing or was read).
  static NetUsers Load(const std::string& folder, std::string* problem = nullptr);
  // The same from a document's text (tests, the fuzz target).
  static NetUsers Parse(std::string_view text);

  bool Check(std::string_view name, std::string_view password) const;
  std::size_t Count() const { return users_.size(); }

 private:
  struct User {
    std::string name;
    std::string password;
  };
  std::vector<User> users_;
};

}  // namespace veltrix::nut
