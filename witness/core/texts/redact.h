// Hiding the password that a URL may carry in its user information, before a
// URL or a text that quotes one is shown or written anywhere. Pure: no I/O.
#pragma once

#include <string>
#include <string_view>

namespace witness {

// Copies text with the password of every URL in it replaced by "***":
// "https://user:secret@host/x" becomes "https://user:***@host/x", and
// "https://:secret@host" becomes "https://:***@host". A URL is found by its
// "://"; its user information is what precedes the last '@' before the path,
// query or fragment (or a space, or the end), and its password follows the
// first ':' in it. A URL without a password, an '@' in the path or query and
// every other byte are copied unchanged.
std::string maskUrlPasswords(std::string_view text);

}  // namespace witness
