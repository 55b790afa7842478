#pragma once
#include <QtGlobal>
#include <nlohmann/json.hpp>

// The restaurant's sales figures as the back office reckons them.
struct SalesReportModel {
  qint64 totalOrders = 0;
  qint64 todayOrders = 0;
  double today = 0;
  double week = 0;
  double month = 0;
  double lastMonth = 0;
  double year = 0;
  double lastYear = 0;

  // Counts take a number (cut to an integer) or a text holding an integer, amounts a number or a
  // text holding a decimal; anything else, missing or not finite reads 0.
  static SalesReportModel fromJson(const nlohmann::ordered_json& object);
  // Whether `object` holds at least one of the eight figures.
  static bool holdsFigures(const nlohmann::ordered_json& object);

  bool operator==(const SalesReportModel&) const = default;
};
