#pragma once

#include "assist/InstallerSession.h"

namespace veltrix::kelvo::assist {

// The setup action that finds an earlier installation of the product: it
// reads the property "UPGRADE_CODE" (a braced GUID, 38 characters), asks for
// the first installed product related to it and, when there is one, sets
// "OLDPRODUCTS" to its product code. Answers 0 when it found one or there is
// none (then "OLDPRODUCTS" is left alone), 1 when the property cannot be read
// or the related products cannot be listed. Runs on the caller's thread.
unsigned FindOldProductCode(InstallerSession& session);

}  // namespace veltrix::kelvo::assist
