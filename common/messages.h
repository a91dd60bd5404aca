// The command line's messages in the user's language. Every message is
// made in English, as the code composes it; at standard error it is looked
// up in the message catalog, one table of English forms and their Japanese,
// which both the Linux and the Windows build use. A form has places
// ({1}, {2} ...) for what the message carries (a name, a number, a reason);
// a message the catalog has no form for stays English. A place holds at
// least one byte, and "; " (a message joined to its hint) only where it
// ends the form. The json and csv
// records never go through here: their message is English always.
#pragma once

#include <string>

// One entry of the catalog: the English form and its Japanese (UTF-8).
struct CatalogEntry {
    const char* english;
    const char* japanese;
};

// The catalog, ending in an entry of two null pointers.
extern const CatalogEntry kMessageCatalog[];

// english in Japanese where the catalog has its form (UTF-8, what fills
// its places as it is, each looked up again on its own), else english.
std::string japanese_message(const std::string& english);

// english as the user reads it: in Japanese where platform_user_reads_japanese
// says so, in standard error's character set (Shift-JIS where it does not
// speak UTF-8), what fills the places kept as it is; else as it is.
std::string user_message(const std::string& english);
