#pragma once
// The value of the program's own property types inside a wxVariant, read
// without trusting the variant: a row the user emptied, or a value of
// another type, gives the type's default value instead of a bad cast.

#include <wx/variant.h>

// T needs the variant reader the property-grid variant macros declare
// (T& operator<<(T&, const wxVariant&)).
template <class T>
T VariantValueOr(const wxVariant& variant, const char* typeName)
{
    T value;
    if (variant.GetType() == typeName)
        value << variant;
    return value;
}

// The value held inside the variant, not copied (ref is the type's
// RefFromVariant function); fallback for a variant of another type.
template <class T>
const T& VariantRefOr(const wxVariant& variant, const char* typeName, const T& (*ref)(const wxVariant&),
                      const T& fallback)
{
    return variant.GetType() == typeName ? ref(variant) : fallback;
}
