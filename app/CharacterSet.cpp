#include "CharacterSet.h"

#include <clocale>
#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <langinfo.h>

namespace {
bool IsUtf8(const char* codeset) {
    std::string name;
    for (const char* c = codeset ? codeset : ""; *c; ++c)
        if (*c != '-' && *c != '_')
            name += char(*c >= 'a' && *c <= 'z' ? *c - 32 : *c);
    return name == "UTF8";
}
} // namespace

void UseUtf8CharacterSet() {
    std::setlocale(LC_ALL, "");
    if (IsUtf8(nl_langinfo(CODESET)))
        return;
    // LC_ALL outranks LC_CTYPE: its value goes to the other categories instead.
    if (const char* all = std::getenv("LC_ALL"); all && *all) {
        const std::string value = all;
        for (const char* category :
             {"LC_COLLATE", "LC_MESSAGES", "LC_MONETARY", "LC_NUMERIC", "LC_TIME", "LC_PAPER",
              "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"})
            setenv(category, value.c_str(), 1);
        unsetenv("LC_ALL");
    }
    setenv("LC_CTYPE", "C.UTF-8", 1);
    if (!std::setlocale(LC_ALL, ""))
        std::setlocale(LC_CTYPE, "C.UTF-8");
}
#else
// On Windows the manifest makes UTF-8 the process's code page.
void UseUtf8CharacterSet() {}
#endif
