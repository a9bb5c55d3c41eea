// What a process-bill request asks for.
#include "payment_request.h"

#include <type_traits>

#include "body_reader.h"

namespace pelmora::demo {
namespace {

// Reads the JSON body of a payment into a PaymentInput, or into one error text. Fields are read
// first, through a reader that remembers failure, and the rules on their content are checked
// afterwards, each only while nothing has failed yet. Fields of a switched-off extension keep
// their empty defaults, which the settling code takes as not sent.
constexpr double kMaxAmount = 100000000;
constexpr size_t kMaxTextLength = 500;
constexpr size_t kMaxKeyLength = 100;
constexpr size_t kMaxNamedOrders = 500;

bool knownMethod(const std::string& method) {
  return method == "cash" || method == "card" || method == "digital_wallet" || method == "online" ||
         method == "other";
}

// Trims the text and turns a blank one into nothing, so "  " for a customer name is stored as NULL
// rather than as spaces.
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
  if (text)
    text = trim(*text);
  if (text && text->empty())
    text.reset();
  return text;
}

// A list field of whole numbers from 1, or of short non-empty texts; absent or null gives none.
template <typename T>
std::optional<std::vector<T>> optionalList(BodyReader& in, const char* key) {
  if (!in.ok() || !in.has(key) || in.body()[key].is_null())
    return std::nullopt;
  const Json& list = in.body()[key];
  const std::string bad = std::string("The field '") + key + "' must be a list of " +
                          (std::is_same_v<T, int64_t> ? "order ids." : "batch ids.");
  // The size is tested before the entries are walked. An empty list passes and comes back present
  // but empty, which namesOrders() still counts as naming orders; it does not fall back to
  // settling everything open.
  if (!list.is_array() || list.size() > kMaxNamedOrders) {
    in.fail(bad);
    return std::nullopt;
  }
  std::vector<T> values;
  for (const auto& entry : list) {
    if constexpr (std::is_same_v<T, int64_t>) {
      const auto id = asWholeNumber(entry);
      if (!id || *id < 1) {
        in.fail(bad);
        return std::nullopt;
      }
      values.push_back(*id);
    } else {
      // The type test must come first, since the other two read the entry as a string.
      if (!entry.is_string() || trim(entry.get<std::string>()).empty() ||
          entry.get<std::string>().size() > kMaxTextLength) {
        in.fail(bad);
        return std::nullopt;
      }
      // Trimming serves only the blank test. The id is kept as sent, because createOrder stores
      // local_id untrimmed and the two must match exactly.
      values.push_back(entry.get<std::string>());
    }
  }
  return values;
}

}  // namespace

std::optional<PaymentInput> readPayment(const Json& body, const Extensions& extensions,
                                        std::string& error) {
  BodyReader in(body);
  PaymentInput input;
  input.method = in.text("payment_method");
  input.amountPaid = in.number("amount_paid", 0, kMaxAmount);
  input.notes = nonEmpty(in.optionalText("notes"));
  input.customerName = nonEmpty(in.optionalText("customer_name"));
  input.customerPhone = nonEmpty(in.optionalText("customer_phone"));
  const std::string type = in.optionalText("discount_type").value_or("fixed");
  // A negative discount counts as none, as on the till's own screen.
  input.discountInput = in.optionalNumber("discount_amount", -kMaxAmount, kMaxAmount).value_or(0);
  // With the extension off the key stays unset, so no earlier answer is looked up and none is
  // stored.
  if (extensions.idempotencyKeys)
    input.idempotencyKey = in.optionalText("idempotency_key");
  // Kept apart from the result so that absent and blank stay distinct: a blank id is refused
  // below, while an absent one becomes the installation "".
  std::optional<std::string> installationId;
  if (extensions.namedPayments) {
    input.orderIds = optionalList<int64_t>(in, "order_ids");
    input.localIds = optionalList<std::string>(in, "local_ids");
    installationId = in.optionalText("installation_id");
    input.amountDue = in.optionalNumber("amount_due", 0, kMaxAmount);
  }
  if (in.ok() && !knownMethod(input.method)) {
    in.fail("The field 'payment_method' must be cash, card, digital_wallet, online or other.");
  }
  if (in.ok() && type != "fixed" && type != "percentage") {
    in.fail("The field 'discount_type' must be fixed or percentage.");
  }
  // These three are already trimmed, so the limit applies to what will be stored.
  for (const auto* text : {&input.notes, &input.customerName, &input.customerPhone}) {
    if (in.ok() && *text && (*text)->size() > kMaxTextLength)
      in.fail("A text field is too long.");
  }
  if (in.ok() && input.idempotencyKey &&
      (trim(*input.idempotencyKey).empty() || input.idempotencyKey->size() > kMaxKeyLength)) {
    in.fail("The field 'idempotency_key' must be a short, non-empty text.");
  }
  if (in.ok() && installationId &&
      (trim(*installationId).empty() || installationId->size() > kMaxKeyLength)) {
    in.fail("The field 'installation_id' must be a short, non-empty text.");
  }
  if (!in.ok()) {
    error = in.error();
    return std::nullopt;
  }
  input.installationId = installationId.value_or("");
  // The check above left only two possible words, so anything but percentage is fixed here.
  input.discountType = type == "percentage" ? DiscountType::Percentage : DiscountType::Fixed;
  return input;
}

}  // namespace pelmora::demo
