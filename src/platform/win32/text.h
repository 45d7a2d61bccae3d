// What the two halves of the Windows side share: UTF-8 and UTF-16 text,
// and the system's message for an error number.
#pragma once

#include <string>

namespace pc::host {

std::wstring wide(const std::string& text);
std::string narrow(const wchar_t* text, size_t size);
std::string systemmessage(unsigned long error);

} // namespace pc::host
