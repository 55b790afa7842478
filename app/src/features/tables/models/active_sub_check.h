#pragma once
#include <QString>
#include <optional>

// The sub-check of a split table now being paid in the payment pop-up (its id), none while no
// sub-check payment runs. The register writes nothing into the table's check meanwhile.
extern std::optional<QString> activeSubCheck;
