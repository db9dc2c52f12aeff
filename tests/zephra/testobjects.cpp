/*
 * Defines the counter of live shapes that TestShape's constructors raise and its destructor
 * lowers.
 */
#include "testobjects.h"

int zephtest::TestShape::s_Live = 0;
