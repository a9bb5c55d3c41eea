// Orders as the bills see them: loading open orders with their lines and shaping the Bill
// record that the till shows, snapshots and settles.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "money.h"

namespace pelmora::demo {

struct OrderLine {
  int64_t id = 0;
  std::string itemName;
  int64_t quantity = 0;
  double price = 0;
  std::string note;
  double amount() const { return toTwoDecimals(static_cast<double>(quantity) * price); }
};

struct Order {
  int64_t id = 0;
  std::string orderNo;
  std::string orderType;
  std::string status;
  std::optional<std::string> localId;  // the till's own id of the batch, when it sent one
  std::string installationId;          // the till that sent it; empty when it named none
  std::optional<int64_t> tableId;
  std::optional<int64_t> paymentId;
  std::string createdAt;
  std::vector<OrderLine> lines;
};

std::vector<Order> openOrdersOfTable(Db& db, int64_t tableId);
std::optional<Order> loadOrder(Db& db, int64_t orderId);
double subtotalOf(const std::vector<Order>& orders);
// Grand total of the open bill of every table that has one.
std::map<int64_t, double> runningTotalsByTable(Db& db);

// {id, table_number, name} of a live or deleted table; null when there is none.
Json tableRef(Db& db, std::optional<int64_t> tableId);
// Printed table label: "T-01 Window 1", or the order type's label without a table.
std::string tableLabel(const Json& table, const std::string& orderType);
std::string orderTypeLabel(const std::string& orderType);

// The running bill: lines at menu prices, 5 % GST, no discount (discounts are applied when
// the bill is settled). With `withBatchIds` each order entry carries the till's `local_id` and
// `installation_id`, so a till whose outbox still holds a batch the server already has does not
// count it twice.
Json billJson(const std::vector<Order>& orders, const Json& table, const RestaurantInfo& info,
              bool withBatchIds);

}  // namespace pelmora::demo
