// Menu endpoints: categories and items with their variants and pictures.
#include "body_reader.h"
#include "routes.h"
#include "slug.h"
#include "thumbnails.h"

namespace pelmora::demo {
namespace {

// Serves the menu's categories and items as JSON and applies the edits made to them. The create
// and update handlers read their input through readCategory or readItem, check it against the
// database, write, read the stored row back for the reply and then commit. Their refusals return
// before anything is written. Deleting an item only sets is_deleted, so listItems, updateItem and
// deleteItem must each leave out flagged rows.
constexpr int64_t kMaxSortOrder = 1000000;
constexpr double kMaxPrice = 1000000;

// Binds SQL NULL for a missing number, which the list queries sort last.
SqlValue nullable(const std::optional<int64_t>& value) {
  return value ? SqlValue(*value) : SqlValue(nullptr);
}

struct CategoryInput {
  std::string name;
  std::optional<int64_t> sortOrder;
};

// Both fields are read before ok() is checked. Braces evaluate left to right, so a bad name is
// reported ahead of a bad sort_order. The error text is set only when nothing is returned.
std::optional<CategoryInput> readCategory(const ApiRequest& request, std::string& error) {
  BodyReader in(request.body);
  CategoryInput input{trim(in.text("name")), in.optionalInteger("sort_order", 0, kMaxSortOrder)};
  if (!in.ok()) {
    error = in.error();
    return std::nullopt;
  }
  return input;
}

// Ignores the case of ASCII letters, so "Tea" clashes with "TEA". Inactive categories count as
// well, since is_active is not tested. On an update exceptId leaves out the category itself;
// createCategory has no id yet and passes 0.
bool nameTaken(Db& db, const std::string& name, int64_t exceptId) {
  return db
      .row("SELECT 1 FROM categories WHERE name = ? COLLATE NOCASE AND id <> ?", {name, exceptId})
      .has_value();
}

struct ItemInput {
  std::string name;
  double price = 0;
  int64_t categoryId = 0;
  std::optional<int64_t> sortOrder;
};

// Fills refusal only when it returns nothing. Callers open their transaction first, because the
// category lookup here and the write that relies on it belong together.
std::optional<ItemInput> readItem(Db& db, const ApiRequest& request, ApiReply& refusal) {
  BodyReader in(request.body);
  ItemInput input;
  input.name = trim(in.text("name"));
  input.price = in.number("price", 0, kMaxPrice);
  // The range only keeps out negative numbers; whether the category exists is settled by the query
  // below.
  input.categoryId = in.integer("category_id", 0, INT64_MAX);
  input.sortOrder = in.optionalInteger("sort_order", 0, kMaxSortOrder);
  if (!in.ok()) {
    refusal = failure(422, in.error());
    return std::nullopt;
  }
  // Must wait for the ok() check: after a failed read categoryId may be 0, and the reply would
  // name category 0 instead of the real problem.
  if (!db.row("SELECT 1 FROM categories WHERE id = ?", {input.categoryId})) {
    refusal = failure(422, "Unknown category " + std::to_string(input.categoryId) + ".");
    return std::nullopt;
  }
  return input;
}

// The category fields, price and sort_order are passed on as JSON, so a null in them reaches the
// client as null. The id and name are converted and must not be null.
Json itemJson(const Json& row, const Json& variants, const std::string& baseUrl) {
  const auto id = row["id"].get<int64_t>();
  const auto name = row["name"].get<std::string>();
  const std::string image = baseUrl + itemPicturePath(id, name, false);
  return {{"id", id},
          {"category_id", row["category_id"]},
          {"category_name", row["category_name"]},
          {"name", name},
          {"price", row["price"]},
          {"sort_order", row["sort_order"]},
          {"image", image},
          {"image_url", image},
          {"thumbnail_url", baseUrl + itemPicturePath(id, name, true)},
          {"variants", variants}};
}

// The id must exist, as the row is used unchecked: createItem passes the one just inserted,
// updateItem one that liveItem has confirmed. The LEFT JOIN keeps an item whose category row is
// missing, with a null category_name.
Json loadItem(Db& db, int64_t id, const std::string& baseUrl) {
  auto row = db.row(
      "SELECT i.id, i.category_id, c.name AS category_name, i.name, i.price, i.sort_order "
      "FROM items i LEFT JOIN categories c ON c.id = i.category_id WHERE i.id = ?",
      {id});
  Json variants = db.rows(
      "SELECT id, item_id, name, price FROM variants WHERE item_id = ? "
      "ORDER BY id",
      {id});
  return itemJson(*row, variants, baseUrl);
}

bool liveItem(Db& db, int64_t id) {
  return db.row("SELECT 1 FROM items WHERE id = ? AND is_deleted = 0", {id}).has_value();
}

}  // namespace

ApiReply listCategories(App& app, const ApiRequest& request) {
  const auto flag = request.query.find("include_inactive");
  // Only the exact values "1" and "true" switch this on; "TRUE" or "yes" still lists active
  // categories alone.
  const bool all = flag != request.query.end() && (flag->second == "1" || flag->second == "true");
  Tx tx(app.db);
  // "sort_order IS NULL" is 0 or 1 and sorts first, so orders 2, null, 1 come out as 1, 2, null.
  // Equal positions fall back to the id.
  Json rows = app.db.rows(
      std::string("SELECT id, name, slug, sort_order, is_active FROM categories ") +
      (all ? "" : "WHERE is_active = 1 ") + "ORDER BY sort_order IS NULL, sort_order, id");
  for (auto& row : rows)
    row["is_active"] = row["is_active"].get<int64_t>() != 0;
  return {200, {{"categories", rows}}};
}

ApiReply createCategory(App& app, const ApiRequest& request) {
  std::string error;
  const auto input = readCategory(request, error);
  if (!input)
    return failure(422, error);
  // Opened only once the input is valid; the name check and the insert then share one transaction.
  Tx tx(app.db);
  if (nameTaken(app.db, input->name, 0)) {
    return failure(409, "A category named " + input->name + " already exists.");
  }
  app.db.run("INSERT INTO categories (name, slug, sort_order) VALUES (?, ?, ?)",
             {input->name, slugOf(input->name), nullable(input->sortOrder)});
  // Read straight after the INSERT, before another insert on this connection can change it.
  const int64_t id = app.db.lastInsertId();
  Json category =
      *app.db.row("SELECT id, name, slug, sort_order FROM categories WHERE id = ?", {id});
  tx.commit();
  return success("Category created.", {{"category", category}}, 201);
}

ApiReply updateCategory(App& app, const ApiRequest& request) {
  const int64_t id = request.ids.at(0);
  std::string error;
  const auto input = readCategory(request, error);
  if (!input)
    return failure(422, error);
  Tx tx(app.db);
  // Without this check the UPDATE of an unknown id would change nothing, and the read-back below
  // would dereference an empty result.
  if (!app.db.row("SELECT 1 FROM categories WHERE id = ?", {id})) {
    return failure(404, "Category not found.");
  }
  // Passing the id lets a category keep its name or change only its case, as from "tea" to "Tea".
  if (nameTaken(app.db, input->name, id)) {
    return failure(409, "A category named " + input->name + " already exists.");
  }
  // Replaces all three columns, so leaving sort_order out of the request clears the stored one.
  app.db.run("UPDATE categories SET name = ?, slug = ?, sort_order = ? WHERE id = ?",
             {input->name, slugOf(input->name), nullable(input->sortOrder), id});
  Json category =
      *app.db.row("SELECT id, name, slug, sort_order FROM categories WHERE id = ?", {id});
  tx.commit();
  return success("Category updated.", {{"category", category}});
}

ApiReply listItems(App& app, const ApiRequest& request) {
  Tx tx(app.db);
  const Json rows = app.db.rows(
      "SELECT i.id, i.category_id, c.name AS category_name, i.name, i.price, i.sort_order "
      "FROM items i LEFT JOIN categories c ON c.id = i.category_id WHERE i.is_deleted = 0 "
      "ORDER BY i.sort_order IS NULL, i.sort_order, i.id");
  // Fetches the variants of all live items in one query instead of one per item. Sorting by id
  // gives each item the same variant order as loadItem.
  const Json variantRows = app.db.rows(
      "SELECT v.id, v.item_id, v.name, v.price FROM variants v JOIN items i ON i.id = v.item_id "
      "WHERE i.is_deleted = 0 ORDER BY v.id");
  std::map<int64_t, Json> variantsByItem;
  for (const auto& v : variantRows) {
    auto& list = variantsByItem[v["item_id"].get<int64_t>()];
    if (list.is_null())
      list = Json::array();
    list.push_back(v);
  }
  Json items = Json::array();
  for (const auto& row : rows) {
    // Uses find because operator[] would add a null entry; an item without variants must get an
    // empty list.
    const auto found = variantsByItem.find(row["id"].get<int64_t>());
    items.push_back(itemJson(row, found == variantsByItem.end() ? Json::array() : found->second,
                             request.baseUrl));
  }
  return {200, {{"items", items}}};
}

ApiReply createItem(App& app, const ApiRequest& request) {
  // Opened before the input is read, unlike for categories, because readItem queries the database.
  Tx tx(app.db);
  ApiReply refusal;
  const auto input = readItem(app.db, request, refusal);
  if (!input)
    return refusal;
  app.db.run("INSERT INTO items (category_id, name, price, sort_order) VALUES (?, ?, ?, ?)",
             {input->categoryId, input->name, input->price, nullable(input->sortOrder)});
  const Json item = loadItem(app.db, app.db.lastInsertId(), request.baseUrl);
  tx.commit();
  return success("Item created.", {{"item", item}}, 201);
}

ApiReply updateItem(App& app, const ApiRequest& request) {
  const int64_t id = request.ids.at(0);
  Tx tx(app.db);
  // Checked before the body, so a deleted item answers 404 even when the fields are wrong too.
  if (!liveItem(app.db, id))
    return failure(404, "Item not found.");
  ApiReply refusal;
  const auto input = readItem(app.db, request, refusal);
  if (!input)
    return refusal;
  // Variants are left as they are; the reply shows the stored ones.
  app.db.run("UPDATE items SET category_id = ?, name = ?, price = ?, sort_order = ? WHERE id = ?",
             {input->categoryId, input->name, input->price, nullable(input->sortOrder), id});
  const Json item = loadItem(app.db, id, request.baseUrl);
  tx.commit();
  return success("Item updated.", {{"item", item}});
}

ApiReply deleteItem(App& app, const ApiRequest& request) {
  const int64_t id = request.ids.at(0);
  Tx tx(app.db);
  // Deleting the same item a second time therefore gives 404.
  if (!liveItem(app.db, id))
    return failure(404, "Item not found.");
  // Kept as a row: past orders and KOTs still name it.
  app.db.run("UPDATE items SET is_deleted = 1 WHERE id = ?", {id});
  tx.commit();
  return success("Item deleted.");
}

}  // namespace pelmora::demo
