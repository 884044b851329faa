#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nut/NutSnapshot.h"

namespace veltrix::nut {

// What a protocol session asks of the server that holds it: the UPS's
// name, description and last snapshot, the logins of every session, and
// the user table.
// Threads: the server's network thread only.
class NutSessionHost {
 public:
  virtual ~NutSessionHost() = default;
  virtual const std::string& UpsName() const = 0;
  virtual const std::string& UpsDescription() const = 0;
  virtual std::shared_ptr<const NutSnapshot> Snapshot() const = 0;
  virtual bool CheckUser(std::string_view name, std::string_view password) const = 0;
  // The addresses of the sessions logged in to the UPS, one each.
  virtual std::vector<std::string> LoggedIn() const = 0;
};

}  // namespace veltrix::nut
