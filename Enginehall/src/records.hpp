// aria2's records that have no exported conversion of their own.
#pragma once

#include <aria2/aria2.h>

#include "Enginehall/EHValues.hpp"

namespace enginehall_detail {

// Each count goes to the property of its meaning (the record lists waiting
// before stopped, the class stopped before waiting).
EHGlobalStatus globalStatusToEH(const aria2::GlobalStat& stat);

// A tier never receives a null element: an announce URI that is not valid
// UTF-8 is left out of its tier. A creation date beyond what the clock can
// hold is its earliest or latest date.
EHBtMetaInfoData btMetaInfoToEH(const aria2::BtMetaInfoData& info);

}  // namespace enginehall_detail
