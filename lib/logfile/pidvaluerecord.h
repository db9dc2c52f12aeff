#pragma once
// One parameter value: the unit of exchange between the OBD-II session, the
// application core and the data log. Copied field by field (texts deep) at
// every interface it crosses.

#include <cstdint>

#include "foundation/pstring.h"

struct PidValueRecord {
    PString UniqueId;            // the parameter's unique id; the key of every lookup
    PString DataId;              // what the value is (for example "ROTATION_ROLL")
    uint32_t PidValueType = 0;   // 1 numeric: the numbers carry it; otherwise the texts do
    double EnglishValue = 0.0;
    double MetricValue = 0.0;
    PString EnglishValueString;
    PString MetricValueString;
    uint32_t TimeStamp = 0;      // ms relative to the time base of the scan that produced it
};
