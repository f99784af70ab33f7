// A text spelt unit by unit, for texts with lone surrogates and other units no literal can hold.
#pragma once

#include <QString>
#include <initializer_list>
#include <iterator>

inline QString Units(std::initializer_list<char16_t> units)
{
    return QString(reinterpret_cast<const QChar*>(std::data(units)), qsizetype(units.size()));
}
