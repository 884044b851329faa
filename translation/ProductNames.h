#pragma once

namespace veltrix::kelvo::ui {

// The product's names as the user-side programs show them; the placeholders
// "application_full_name" and "application_short_name" of the language files
// and pages stand for them.
struct ProductNames {
  static constexpr const char* kFullName = "Ambervale Personal Edition";
  static constexpr const char* kShortName = "Ambervale";
};

}  // namespace veltrix::kelvo::ui
