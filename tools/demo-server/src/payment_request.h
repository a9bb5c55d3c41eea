// What a process-bill request asks for: the payment itself and, when the till names them, the
// orders it pays and the amount the cashier took money for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "extensions.h"
#include "money.h"

namespace pelmora::demo {

struct PaymentInput {
  std::string method;
  double amountPaid = 0;
  std::optional<std::string> notes;
  std::optional<std::string> customerName;
  std::optional<std::string> customerPhone;
  DiscountType discountType = DiscountType::Fixed;
  double discountInput = 0;
  // A repeat of a key already settled is answered with that first settlement.
  std::optional<std::string> idempotencyKey;
  // Present when the till names what it pays: server order ids and the till's batch ids.
  // Without them a table payment settles whatever is open, as older tills expect.
  std::optional<std::vector<int64_t>> orderIds;
  std::optional<std::vector<std::string>> localIds;
  // The till whose batches `localIds` are; a till that sends none is the installation "".
  std::string installationId;
  // Whole rupees the cashier took money for; the settlement must come to exactly this.
  std::optional<double> amountDue;

  bool namesOrders() const { return orderIds || localIds; }
};

// The payment of a request body; nothing and `error` set when the body is not acceptable. The
// fields of an extension that is off are not read at all, as a server without it would not.
std::optional<PaymentInput> readPayment(const Json& body, const Extensions& extensions,
                                        std::string& error);

}  // namespace pelmora::demo
