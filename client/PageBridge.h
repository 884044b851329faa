#pragma once

#include <optional>
#include <string>

namespace veltrix::kelvo::client {

// The two directions between the native window and the pages, as text.
// Stateless; any thread.
//
// Pages → native: a page navigates to "local.html?" or "remote.html?"
// followed by a document; the web view's navigation filter takes such a
// navigation apart and cancels it.
// Native → pages: a document is handed to the data pool's OnMessageHandler
// (replies and local documents) or OnTranslateHandler (a language file) as
// one JavaScript string literal in JSON encoding, so that no document text
// (a model name, a translation) can ever end the literal and run as script.
class PageBridge {
 public:
  enum class Kind { kLocal, kRemote };
  struct Request {
    Kind kind;
    std::string document;
  };

  // A navigation to "local.html?" or "remote.html?" (anywhere in the URL):
  // the text after it, with "%20" as a blank and every other %XX escape
  // decoded; a malformed escape stays as it stands. Empty for any other URL.
  static std::optional<Request> ParseNavigation(const std::string& url);

  // `text` as a JSON string literal (with its quotes). Besides what JSON
  // requires, "<", ">", "&", U+2028 and U+2029 are escaped, and bytes that
  // are not valid UTF-8 become U+FFFD, so the literal is safe in any script
  // context.
  static std::string JsonString(const std::string& text);

  // The script that runs `function` of the data pool with `document`:
  // "<pool>.OnMessageHandler(\"...\");"
  static std::string MessageScript(const std::string& document);
  static std::string TranslateScript(const std::string& language_file);
};

}  // namespace veltrix::kelvo::client
