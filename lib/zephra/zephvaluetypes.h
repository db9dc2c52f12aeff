#pragma once
// What a live-value binding asks its dashboard for, and in which units. The
// host's value callbacks interpret the codes; values outside the tables are
// kept as read from a file and treated as numbers.

#include <cstdint>

enum ZephValueType : int32_t {
    ZEPH_VALUE_NAME_STRING = 1,
    ZEPH_VALUE_UNIT_STRING = 2,
    ZEPH_VALUE_VALUE_STRING = 3,
    ZEPH_VALUE_VALUE_NUMBER = 4,
    ZEPH_VALUE_MIN_NUMBER = 5,
    ZEPH_VALUE_MAX_NUMBER = 6,
    ZEPH_VALUE_AVERAGE_NUMBER = 7,
    ZEPH_VALUE_SUPPORT_STATUS_NUMBER = 8,
    ZEPH_VALUE_UNIT_FORMAT_STRING = 10,
    ZEPH_VALUE_USER_NUMBER = 11,
    ZEPH_VALUE_USER_STRING = 12,
};

enum ZephUnitSystem : int32_t {
    ZEPH_UNITS_METRIC = 1,
    ZEPH_UNITS_ENGLISH = 2,
};
