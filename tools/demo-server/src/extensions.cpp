// The demo server's additions to the plain billing API.
#include "extensions.h"

#include <utility>

namespace pelmora::demo {

// Builds the header value from the flags in a fixed order: with only batchDedupe and
// idempotencyKeys on, it gives "batch-dedupe, idempotency-keys". HttpFront::handle leaves the
// header out when the value is empty.
std::string Extensions::header() const {
  const std::pair<bool, const char*> tokens[] = {
      {batchDedupe, "batch-dedupe"},     {billLocalIds, "bill-local-ids"},
      {namedPayments, "named-payments"}, {idempotencyKeys, "idempotency-keys"},
      {cancelEmptied, "cancel-emptied"},
  };
  std::string value;
  for (const auto& [on, token] : tokens) {
    if (!on)
      continue;
    if (!value.empty())
      value += ", ";
    value += token;
  }
  return value;
}

}  // namespace pelmora::demo
