// The endpoint handlers under /api/billing, one area per file.
#pragma once

#include "app.h"

namespace pelmora::demo {

// catalog_routes.cpp
ApiReply listCategories(App& app, const ApiRequest& request);
ApiReply createCategory(App& app, const ApiRequest& request);
ApiReply updateCategory(App& app, const ApiRequest& request);
ApiReply listItems(App& app, const ApiRequest& request);
ApiReply createItem(App& app, const ApiRequest& request);
ApiReply updateItem(App& app, const ApiRequest& request);
ApiReply deleteItem(App& app, const ApiRequest& request);

// table_routes.cpp
ApiReply listTables(App& app, const ApiRequest& request);
// Replies 201 with the new table, 422 for a body that cannot be read and 409 when a live table
// already has the number.
ApiReply createTable(App& app, const ApiRequest& request);
// Takes the table's id from request.ids.at(0), which throws when the route supplied no id. The
// body replaces all four editable fields, so an omitted name or location is stored as empty.
ApiReply updateTable(App& app, const ApiRequest& request);
// Also needs the id in request.ids. Replies 409 while the table has open orders, and otherwise
// marks the row instead of removing it.
ApiReply deleteTable(App& app, const ApiRequest& request);

// order_routes.cpp
ApiReply createOrder(App& app, const ApiRequest& request);
ApiReply deleteOrderLine(App& app, const ApiRequest& request);
ApiReply printKot(App& app, const ApiRequest& request);

// payment_routes.cpp
ApiReply tableBill(App& app, const ApiRequest& request);
ApiReply orderBill(App& app, const ApiRequest& request);
ApiReply printTableBill(App& app, const ApiRequest& request);
ApiReply printOrderBill(App& app, const ApiRequest& request);
ApiReply processTableBill(App& app, const ApiRequest& request);
ApiReply processOrderBill(App& app, const ApiRequest& request);

// summary_routes.cpp
ApiReply todaySummary(App& app, const ApiRequest& request);

}  // namespace pelmora::demo
