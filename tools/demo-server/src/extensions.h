// The demo server's additions to the plain billing API, each of which a till may rely on only
// while the server shows it. `--plain-api` turns all of them off.
#pragma once

#include <string>

namespace pelmora::demo {

struct Extensions {
  // A repeated batch (same installation and local id) is answered with the order it first made.
  bool batchDedupe = true;
  // Bills carry each order's local id and installation id.
  bool billLocalIds = true;
  // A payment that names its orders settles exactly those or is refused with 409.
  bool namedPayments = true;
  // A repeated idempotency key is answered with its first answer.
  bool idempotencyKeys = true;
  // An order whose last line is removed is cancelled.
  bool cancelEmptied = true;

  static Extensions none() { return {false, false, false, false, false}; }

  // The value of the reply header that shows them (comma-separated tokens); empty for none.
  std::string header() const;
};

// The reply header every /api/ reply carries while some extension is on.
constexpr const char* kExtensionsHeader = "X-Pelmora-Extensions";

}  // namespace pelmora::demo
