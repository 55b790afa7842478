#pragma once
#include <QCoroTask>
#include <QString>
#include <optional>

#include "features/sale_type/bloc/sale_type_cubit.h"

class AppDatabase;

// Whether a check may be thrown away now: the register's CANCEL, the tables list's Remove table
// and the floor plan's Free table all ask here. Not while a card sale for it (the whole check, any
// of its parts, its phone order; another account's sale put aside too) has no final status: an
// approval found later would be recorded for plates that are gone.
namespace CheckDiscard {

inline const QString kUnread = QStringLiteral("The card sales could not be read. Try again.");

// The reason to show, or none when the check may go. `check`: the register's order type with its
// dining check or phone order; `cart` and `cartId`: what the register holds and its identity (a
// to-go cart is known by it).
QCoro::Task<std::optional<QString>> refusal(AppDatabase& db, SaleTypeState check, QString cart = QString(),
                                            QString cartId = QString());

}  // namespace CheckDiscard
