// The demo restaurant: a small Indian menu and a dozen tables.
#include "demo_data.h"

#include <vector>

namespace pelmora::demo {
namespace {

// Holds a fixed menu and table list in memory and writes them to the database as rows. The menu is
// nested, category to item to variant, and the insertion walks it from the top down because each
// child row needs the id its parent has just been given. The tables stand apart and refer to
// nothing in the menu. Nothing here opens a transaction, so a caller that wants all rows or none
// must hold a Tx and commit it afterwards.
struct DemoVariant {
  const char* name;
  double price;
};

struct DemoItem {
  const char* name;
  // Where an item has variants, this equals the price of one of them: Paneer Tikka is 240, the
  // same as its Full, while its Half is 140.
  double price;
  // Empty for an item without sizes, which then gets no variant rows.
  std::vector<DemoVariant> variants;
};

struct DemoCategory {
  const char* name;
  const char* slug;
  bool active;
  std::vector<DemoItem> items;
};

// Built once on the first call and kept until the program ends, so the returned reference stays
// valid.
const std::vector<DemoCategory>& menu() {
  static const std::vector<DemoCategory> categories = {
      {"Starters",
       "starters",
       true,
       {{"Paneer Tikka", 240, {{"Half", 140}, {"Full", 240}}},
        {"Veg Samosa (2 pcs)", 60, {}},
        {"Chicken 65", 260, {}},
        {"Masala Papad", 50, {}}}},
      {"South Indian",
       "south-indian",
       true,
       {{"Masala Dosa", 120, {}}, {"Idli Sambar", 80, {}}, {"Medu Vada", 70, {}}}},
      {"Main Course",
       "main-course",
       true,
       {{"Butter Chicken", 320, {{"Half", 190}, {"Full", 320}}},
        {"Dal Makhani", 220, {}},
        {"Palak Paneer", 240, {}},
        {"Chana Masala", 180, {}},
        {"Veg Thali", 180, {}}}},
      {"Breads",
       "breads",
       true,
       {{"Butter Naan", 50, {}}, {"Garlic Naan", 60, {}}, {"Tandoori Roti", 30, {}}}},
      {"Rice & Biryani",
       "rice-biryani",
       true,
       {{"Veg Biryani", 220, {}},
        {"Chicken Biryani", 280, {{"Regular", 280}, {"Large", 380}}},
        {"Jeera Rice", 140, {}}}},
      {"Beverages",
       "beverages",
       true,
       {{"Masala Chai", 30, {}},
        {"Filter Coffee", 40, {}},
        {"Sweet Lassi", 80, {{"Regular", 80}, {"Large", 110}}},
        {"Lime Soda", 50, {{"Regular", 50}, {"Large", 60}}}}},
      {"Desserts",
       "desserts",
       true,
       {{"Gulab Jamun (2 pcs)", 70, {}}, {"Rasmalai", 90, {}}, {"Kulfi", 80, {}}}},
      // Off the menu for now: listed only when inactive categories are asked for.
      {"Seasonal Specials", "seasonal-specials", false, {}},
  };
  return categories;
}

struct DemoTable {
  const char* number;
  const char* name;
  // Has the integer type SqlValue holds, so it binds without a conversion.
  int64_t capacity;
  const char* location;
};

const std::vector<DemoTable>& tables() {
  static const std::vector<DemoTable> list = {
      {"T-01", "Window 1", 2, "Ground Floor"},     {"T-02", "Window 2", 2, "Ground Floor"},
      {"T-03", "Family Booth", 6, "Ground Floor"}, {"T-04", "Patio", 4, "Patio"},
      {"T-05", "Patio Corner", 4, "Patio"},        {"T-06", "Centre", 4, "Ground Floor"},
      {"T-07", "Centre Long", 8, "Ground Floor"},  {"T-08", "Balcony 1", 2, "First Floor"},
      {"T-09", "Balcony 2", 2, "First Floor"},     {"T-10", "Party Hall", 10, "First Floor"},
      {"T-11", "Bar Counter", 2, "Ground Floor"},  {"T-12", "Garden", 4, "Patio"},
  };
  return list;
}

}  // namespace

void insertDemoData(Db& db) {
  // Position in the list decides the sort order, counted from 1, so the inactive Seasonal
  // Specials, listed eighth, gets 8. Moving an entry in the list changes its place.
  int64_t categoryOrder = 1;
  for (const auto& category : menu()) {
    // SqlValue has no boolean alternative, so the active flag is stored as 1 or 0.
    db.run("INSERT INTO categories (name, slug, sort_order, is_active) VALUES (?, ?, ?, ?)",
           {category.name, category.slug, categoryOrder++, int64_t{category.active ? 1 : 0}});
    // Read straight after the insert, because the next insert on this connection replaces the
    // value.
    const int64_t categoryId = db.lastInsertId();
    // Starts again at 1 in each category, so item order has meaning only within one.
    int64_t itemOrder = 1;
    for (const auto& item : category.items) {
      db.run("INSERT INTO items (category_id, name, price, sort_order) VALUES (?, ?, ?, ?)",
             {categoryId, item.name, item.price, itemOrder++});
      // Kept in its own variable because the variant inserts below move the last id on.
      const int64_t itemId = db.lastInsertId();
      for (const auto& variant : item.variants) {
        db.run("INSERT INTO variants (item_id, name, price) VALUES (?, ?, ?)",
               {itemId, variant.name, variant.price});
      }
    }
  }
  for (const auto& table : tables()) {
    db.run("INSERT INTO dining_tables (table_number, name, capacity, location) VALUES (?, ?, ?, ?)",
           {table.number, table.name, table.capacity, table.location});
  }
}

}  // namespace pelmora::demo
