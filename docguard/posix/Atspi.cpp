#include "docguard/posix/Atspi.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <cstdlib>

namespace veltrix::docguard::posix {
namespace {

// A hung application must not stall the run: accessibility calls give up
// after this long.
constexpr int kAtspiTimeoutMs = 1000;
// The session bus starts the accessibility bus on demand.
constexpr int kBusAddressTimeoutMs = 10000;

// Drops a failed call's error: the caller answers "none".
bool Failed(GError*& error) {
  if (error == nullptr) return false;
  g_error_free(error);
  error = nullptr;
  return true;
}

void Walk(AtspiAccessible* node, int depth, int max_depth, int& budget, const Atspi::Visitor& visit) {
  if (--budget < 0 || depth > max_depth) return;
  GError* error = nullptr;
  AtspiRole role = atspi_accessible_get_role(node, &error);
  if (Failed(error)) return;
  if (!visit(node, role, depth)) return;
  int count = atspi_accessible_get_child_count(node, &error);
  if (Failed(error)) return;
  for (int i = 0; i < count && budget > 0; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
    Failed(error);
    if (child == nullptr) continue;
    Walk(child, depth + 1, max_depth, budget, visit);
    g_object_unref(child);
  }
}

// The accessibility bus's address, once found.
std::string g_bus_address;

// The library ends the process when it cannot connect to the
// accessibility bus: its address is asked for first.
bool BusReachable() {
  const char* address = std::getenv("AT_SPI_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') {
    g_bus_address = address;
    return true;
  }
  GError* error = nullptr;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (Failed(error) || session == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                                kBusAddressTimeoutMs, nullptr, &error);
  g_object_unref(session);
  if (Failed(error) || reply == nullptr) return false;
  const gchar* found = nullptr;
  g_variant_get(reply, "(&s)", &found);
  bool reachable = found != nullptr && *found != '\0';
  if (reachable) g_bus_address = found;
  g_variant_unref(reply);
  return reachable;
}

}  // namespace

bool Atspi::Ready() {
  static int state = 0;  // 0 not tried, 1 ready, -1 failed
  if (state == 0 && !BusReachable()) state = -1;
  if (state == 0) {
    int rc = atspi_init();
    state = (rc == 0 || rc == 1) ? 1 : -1;
    if (state == 1) atspi_set_timeout(kAtspiTimeoutMs, kAtspiTimeoutMs);
  }
  return state == 1;
}

bool Atspi::HasState(AtspiAccessible* accessible, int state) { return StateOf(accessible, state) == 1; }

int Atspi::StateOf(AtspiAccessible* accessible, int state) {
  AtspiStateSet* set = atspi_accessible_get_state_set(accessible);
  if (set == nullptr) return -1;
  bool has = atspi_state_set_contains(set, static_cast<AtspiStateType>(state));
  g_object_unref(set);
  return has ? 1 : 0;
}

std::string Atspi::Name(AtspiAccessible* accessible) {
  GError* error = nullptr;
  gchar* name = atspi_accessible_get_name(accessible, &error);
  Failed(error);
  std::string out = name != nullptr ? name : "";
  g_free(name);
  return out;
}

int Atspi::Role(AtspiAccessible* accessible) {
  GError* error = nullptr;
  AtspiRole role = atspi_accessible_get_role(accessible, &error);
  return Failed(error) ? ATSPI_ROLE_INVALID : role;
}

pid_t Atspi::ProcessId(AtspiAccessible* application) {
  GError* error = nullptr;
  guint pid = atspi_accessible_get_process_id(application, &error);
  return Failed(error) ? 0 : static_cast<pid_t>(pid);
}

std::vector<AtspiAccessible*> Atspi::Children(AtspiAccessible* accessible, bool fresh, bool* complete) {
  std::vector<AtspiAccessible*> out;
  if (complete != nullptr) *complete = false;
  if (fresh) atspi_accessible_clear_cache(accessible);
  GError* error = nullptr;
  int count = atspi_accessible_get_child_count(accessible, &error);
  if (Failed(error)) return out;
  bool all = true;
  for (int i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, &error);
    if (Failed(error) || child == nullptr) all = false;
    if (child != nullptr) out.push_back(child);
  }
  if (complete != nullptr) *complete = all;
  return out;
}

void Atspi::UnrefAll(std::vector<AtspiAccessible*>& objects) {
  for (AtspiAccessible* o : objects) g_object_unref(o);
  objects.clear();
}

std::vector<AtspiAccessible*> Atspi::Applications() {
  if (!Ready()) return {};
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (desktop == nullptr) return {};
  std::vector<AtspiAccessible*> out = Children(desktop, true);
  g_object_unref(desktop);
  return out;
}

bool Atspi::DoFirstAction(AtspiAccessible* accessible) {
  AtspiAction* action = atspi_accessible_get_action_iface(accessible);
  if (action == nullptr) return false;
  GError* error = nullptr;
  gboolean ok = atspi_action_do_action(action, 0, &error);
  bool failed = Failed(error);
  g_object_unref(action);
  return ok && !failed;
}

bool Atspi::StartFirstAction(AtspiAccessible* accessible) {
  static GDBusConnection* detached = nullptr;
  if (detached == nullptr) {
    if (g_bus_address.empty()) return false;
    GError* error = nullptr;
    detached = g_dbus_connection_new_for_address_sync(
        g_bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (Failed(error) || detached == nullptr) return false;
  }
  auto* object = reinterpret_cast<AtspiObject*>(accessible);
  if (object->app == nullptr || object->app->bus_name == nullptr || object->path == nullptr) return false;
  g_dbus_connection_call(detached, object->app->bus_name, object->path, "org.a11y.atspi.Action", "DoAction",
                         g_variant_new("(i)", 0), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  g_dbus_connection_flush_sync(detached, nullptr, nullptr);
  return true;
}

void Atspi::Walk(AtspiAccessible* root, int max_depth, int max_nodes, const Visitor& visit) {
  int budget = max_nodes;
  posix::Walk(root, 0, max_depth, budget, visit);
}

}  // namespace veltrix::docguard::posix
