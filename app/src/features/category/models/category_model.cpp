/*
 * Builds categories from the server's JSON or from a row of the local table. Reading JSON checks
 * values on the way and throws FormatException at the first bad one, so a caller gets a whole
 * category or none. Table rows are copied without checks.
 */
#include "features/category/models/category_model.h"

#include "features/product/models/product_model.h"
#include "services/data_util.h"
#include "services/format_exception.h"
#include "tables/category_table.h"

using Json = nlohmann::ordered_json;

namespace {
qint64 integerOrFail(const Json* value, const char* key) {
  // The value is read through its text, and a text that is no integer throws with the key and the
  // text in the message.
  const QString text = MenuJson::textOf(value);
  const std::optional<qint64> v = MenuJson::integerOf(text);
  if (!v) throw FormatException(QStringLiteral("\"%1\" is not an integer: %2").arg(QLatin1String(key), text));
  return *v;
}
}  // namespace

CategoryModel CategoryModel::fromjson(const Json& map) {
  if (!map.is_object()) throw FormatException(QStringLiteral("a category is not an object"));
  CategoryModel c;
  c.maincateId = integerOrFail(DataUtil::member(map, "maincateid"), "maincateid");
  c.maincatename = MenuJson::textOf(DataUtil::member(map, "maincatename"));
  if (const Json* parent = DataUtil::member(map, "parent_id"); parent && !parent->is_null()) {
    // Stricter than the other numbers: the JSON value itself must be an integer, so the string "7"
    // is refused here.
    if (!parent->is_number_integer())
      throw FormatException(QStringLiteral("\"parent_id\" is not an integer: ") + DataUtil::textOf(*parent));
    c.parentId = parent->get<qint64>();
  }
  const Json* sort = DataUtil::member(map, "sortorder");
  // A missing or null sort order becomes 0, while one that is present but unreadable throws.
  c.sortorder = (!sort || sort->is_null()) ? 0 : integerOrFail(sort, "sortorder");
  if (const Json* children = DataUtil::member(map, "children"); children && !children->is_null()) {
    if (!children->is_array()) throw FormatException(QStringLiteral("\"children\" is not a list"));
    for (const Json& child : *children) {
      if (!child.is_object()) throw FormatException(QStringLiteral("a nested category is not an object"));
      (void)fromjson(child);  // read to check it; nested categories are not kept
    }
  }
  return c;
}

CategoryModel CategoryModel::fromRow(const CategoryTableData& row) {
  return CategoryModel{row.maincateId, row.maincatename, row.sortorder, row.parentId};
}
