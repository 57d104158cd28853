#pragma once

#include <locale.h>

// The "C" locale, for text that must read and print "." as the decimal point
// whatever locale the desktop set for the process (Qt sets LC_NUMERIC and
// LC_CTYPE from the environment). (locale_t)0 when it cannot be made.
locale_t ClassicLocale();

// Makes the "C" locale the calling thread's locale while it lives; other
// threads are not affected.
class ClassicLocaleScope {
public:
    ClassicLocaleScope();
    ~ClassicLocaleScope();
    ClassicLocaleScope(const ClassicLocaleScope&) = delete;
    ClassicLocaleScope& operator=(const ClassicLocaleScope&) = delete;

private:
    locale_t Previous = static_cast<locale_t>(0);
};
