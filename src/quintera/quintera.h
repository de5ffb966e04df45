// Everything a C++ program needs for the road of a query: the C++ layer
// (Database, Statement, Rows, Row, Cell, Transaction, Savepoint and Error:
// UTF-8 texts, checked typed reads, rows in a range-for, guards), the core
// classes database, resultset and command (prepared statements with
// parameters) it is built on, the values they take and return (Variant,
// VariantTable, Boolean, Long, String), the text conversions between UTF-8
// and the core's UTF-16 strings, ToText and the other value conversions,
// RaisedError (what every core failure throws), and the version.
//
//   #include <quintera/quintera.h>
//
// Link libquintera (CMake: Quintera::quintera; pkg-config: quintera). The
// engine library is found beside libquintera at run time.
#ifndef QUINTERA_QUINTERA_H_
#define QUINTERA_QUINTERA_H_

#include "quintera/command/command.h"
#include "quintera/common/cell_table.h"
#include "quintera/common/conversions.h"
#include "quintera/common/object.h"
#include "quintera/common/raised_error.h"
#include "quintera/common/result_target.h"
#include "quintera/common/text.h"
#include "quintera/common/types.h"
#include "quintera/common/variant.h"
#include "quintera/common/variant_array.h"
#include "quintera/cpp/cell.h"
#include "quintera/cpp/database.h"
#include "quintera/cpp/error.h"
#include "quintera/cpp/rows.h"
#include "quintera/cpp/statement.h"
#include "quintera/cpp/transaction.h"
#include "quintera/database/database.h"
#include "quintera/resultset/resultset.h"
#include "quintera/version.h"

#endif  // QUINTERA_QUINTERA_H_
