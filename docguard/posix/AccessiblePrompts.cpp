#include "docguard/posix/AccessiblePrompts.h"

#include <atspi/atspi.h>

#include "docguard/posix/Atspi.h"

namespace veltrix::docguard::posix {
namespace {

// Bounds of one walk through a prompt's accessibility tree.
constexpr int kMaxAccessibleNodes = 3000;
constexpr int kMaxAccessibleDepth = 24;

// Lists and tables (a file chooser's folder view), documents and menus hold
// neither a file-name field nor the prompt's buttons: not entered.
bool Enters(int role) {
  return role != ATSPI_ROLE_TABLE && role != ATSPI_ROLE_TREE_TABLE && role != ATSPI_ROLE_TREE &&
         role != ATSPI_ROLE_LIST && role != ATSPI_ROLE_LIST_BOX && role != ATSPI_ROLE_DOCUMENT_TEXT &&
         role != ATSPI_ROLE_MENU_BAR;
}

void Unref(AtspiAccessible*& object) {
  if (object != nullptr) g_object_unref(object);
  object = nullptr;
}

}  // namespace

AccessiblePrompts::~AccessiblePrompts() {
  while (!prompts_.empty()) Forget(prompts_.begin()->first);
}

void AccessiblePrompts::Forget(WindowId popup) {
  auto it = prompts_.find(popup);
  if (it == prompts_.end()) return;
  Unref(it->second.window);
  Unref(it->second.edit);
  Atspi::UnrefAll(it->second.buttons);
  prompts_.erase(it);
}

EditFieldSearch AccessiblePrompts::Find(WindowId popup, AtspiAccessible* window) {
  Forget(popup);
  // An application not (yet) on the accessibility bus: the caller waits.
  if (window == nullptr) return EditFieldSearch::kNotYetVisible;
  Prompt prompt;
  prompt.window = static_cast<AtspiAccessible*>(g_object_ref(window));
  bool hidden_edit = false;
  // The first editable text field; one not yet showing is waited for.
  Atspi::Walk(window, kMaxAccessibleDepth, kMaxAccessibleNodes, [&](AtspiAccessible* node, int role, int) {
    if (prompt.edit == nullptr && (role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY) &&
        Atspi::HasState(node, ATSPI_STATE_EDITABLE)) {
      if (AtspiEditableText* iface = atspi_accessible_get_editable_text_iface(node)) {
        g_object_unref(iface);
        if (Atspi::HasState(node, ATSPI_STATE_SHOWING)) {
          prompt.edit = static_cast<AtspiAccessible*>(g_object_ref(node));
        } else {
          hidden_edit = true;
        }
      }
    }
    return Enters(role);
  });
  EditFieldSearch result = prompt.edit != nullptr ? EditFieldSearch::kFound
                           : hidden_edit          ? EditFieldSearch::kNotYetVisible
                                                  : EditFieldSearch::kNone;
  prompts_[popup] = prompt;
  return result;
}

bool AccessiblePrompts::SetEditText(WindowId popup, const std::string& text) {
  auto it = prompts_.find(popup);
  if (it == prompts_.end() || it->second.edit == nullptr) return false;
  AtspiEditableText* iface = atspi_accessible_get_editable_text_iface(it->second.edit);
  if (iface == nullptr) return false;
  GError* error = nullptr;
  gboolean ok = atspi_editable_text_set_text_contents(iface, text.c_str(), &error);
  bool failed = error != nullptr;
  if (error != nullptr) g_error_free(error);
  g_object_unref(iface);
  return ok && !failed;
}

PromptButtons AccessiblePrompts::Buttons(WindowId popup) {
  PromptButtons out;
  auto it = prompts_.find(popup);
  if (it == prompts_.end() || it->second.window == nullptr) return out;
  Prompt& prompt = it->second;
  Atspi::UnrefAll(prompt.buttons);
  // Sensitivity changes while the prompt checks a typed name: read afresh.
  atspi_accessible_clear_cache(prompt.window);
  Atspi::Walk(prompt.window, kMaxAccessibleDepth, kMaxAccessibleNodes, [&](AtspiAccessible* node, int role, int) {
    if (role == ATSPI_ROLE_PUSH_BUTTON && Atspi::HasState(node, ATSPI_STATE_SHOWING)) {
      prompt.buttons.push_back(static_cast<AtspiAccessible*>(g_object_ref(node)));
    }
    return Enters(role);
  });
  out.accessible = true;
  for (AtspiAccessible* b : prompt.buttons) {
    PromptButton button;
    button.label = Atspi::Name(b);
    button.sensitive = Atspi::HasState(b, ATSPI_STATE_SENSITIVE) && Atspi::HasState(b, ATSPI_STATE_ENABLED);
    button.is_default = Atspi::HasState(b, ATSPI_STATE_IS_DEFAULT);
    if (AtspiAction* action = atspi_accessible_get_action_iface(b)) {
      GError* error = nullptr;
      gchar* binding = atspi_action_get_key_binding(action, 0, &error);
      if (error != nullptr) g_error_free(error);
      if (binding != nullptr) button.key_binding = binding;
      g_free(binding);
      g_object_unref(action);
    }
    out.buttons.push_back(button);
  }
  return out;
}

bool AccessiblePrompts::PressButton(WindowId popup, std::size_t index) {
  auto it = prompts_.find(popup);
  if (it == prompts_.end() || index >= it->second.buttons.size()) return false;
  AtspiAccessible* button = it->second.buttons[index];
  if (!Atspi::HasState(button, ATSPI_STATE_SENSITIVE)) return false;
  return Atspi::DoFirstAction(button);
}

}  // namespace veltrix::docguard::posix
