#pragma once
#include <QCoroTask>
#include <QString>
#include <optional>
#include <vector>

#include "features/payment_methods/models/card_sale.h"
#include "features/sale_type/bloc/sale_type_cubit.h"

class AppDatabase;

// Whether a check may be thrown away now: the register's CANCEL, the tables list's Remove table
// and the floor plan's Free table all ask here. Not while a card sale for it (the whole check, any
// of its parts, its phone order; another account's sale put aside too) has no final status: an
// approval found later would be recorded for plates that are gone. A sale the terminal can be
// asked about is asked about first, as the payment screen would: one that ended since lets go.
namespace CheckDiscard {

inline const QString kUnread = QStringLiteral("The card sales could not be read. Try again.");
inline const QString kRecorded =
    QStringLiteral("An earlier card sale was approved and recorded. Look at the check again before discarding it.");

// Where a refusal is read: the buttons that end a card sale are on the payment screen, which the
// register opens with PAY and the table screens with a table's Pay.
enum class Door { payment, register_, table };

// The register's and the table screens' words, one per kind of card sale: one with a request id
// whose status can be asked ("Check status"), or a start without an answer, which only the
// cashier can end once the terminal shows nothing ("Terminal shows no sale").
inline const QString kRegisterOnTerminal = QStringLiteral(
    "This cart has a card sale without a final status. Tap PAY, then \"Check status\" once the terminal shows it.");
inline const QString kRegisterUnanswered = QStringLiteral(
    "This cart has a card sale that got no answer: the terminal may be asking for it. Once the terminal shows no "
    "sale, tap PAY, then \"Terminal shows no sale\".");
inline const QString kTableOnTerminal = QStringLiteral(
    "This table's check has a card sale without a final status. Check it on the table's payment screen: tap Pay on "
    "the table, then \"Check status\".");
inline const QString kTableUnanswered = QStringLiteral(
    "This table's check has a card sale that got no answer: the terminal may be asking for it. Once the terminal "
    "shows no sale, tap Pay on the table, then \"Terminal shows no sale\".");

// What `door` says of `sales` (not empty): a start without an answer first, it needs the cashier.
QString onTerminal(const std::vector<CardSale>& sales, Door door);

// The reason to show, or none when the check may go. `check`: the register's order type with its
// dining check or phone order; `cart` and `cartId`: what the register holds and its identity (a
// to-go cart is known by it).
QCoro::Task<std::optional<QString>> refusal(AppDatabase& db, SaleTypeState check, QString cart = QString(),
                                            QString cartId = QString(), Door door = Door::register_);

}  // namespace CheckDiscard
