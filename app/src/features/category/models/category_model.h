#pragma once
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

struct CategoryTableData;

// A menu category: the category row's fields. Nested categories of the server's list are read
// (a bad one fails the parent) but not kept.
struct CategoryModel {
  qint64 maincateId = 0;
  QString maincatename;
  std::optional<qint64> sortorder;
  std::optional<qint64> parentId;

  // One element of the server's category list; throws where a value breaks the reading rules.
  static CategoryModel fromjson(const nlohmann::ordered_json& map);
  static CategoryModel fromRow(const CategoryTableData& row);

  bool operator==(const CategoryModel&) const = default;
};
