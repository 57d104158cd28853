/*
 * Makes one "C" locale on first use, keeps it for the process, and switches a thread to it until
 * the scope restores the earlier one.
 */
#include "platform/ui/ClassicLocale.h"

locale_t ClassicLocale()
{
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return classic;
}

ClassicLocaleScope::ClassicLocaleScope()
{
    if (ClassicLocale() != static_cast<locale_t>(0))
        Previous = uselocale(ClassicLocale());
}

ClassicLocaleScope::~ClassicLocaleScope()
{
    if (Previous != static_cast<locale_t>(0))
        uselocale(Previous);
}
