#pragma once
// Markdown text (CommonMark with the GitHub tables, strikethrough, autolinks and task lists) turned into
// an HTML fragment, for text that comes from outside (the changelog, an update's notes).
//
// The conversion is the library's safe one: raw HTML in the text is left out, and links or images whose
// address is javascript:, vbscript:, file: or data: (other than a few image types) lose their address.
// What remains still names outside addresses: the view that shows the HTML decides what it loads.
//
// Thread-safety: may be called from any thread.
#include <string>
#include <string_view>

// markdown: UTF-8 (callers check it; invalid bytes are passed through as they are).
std::string markdownToHtml(std::string_view markdown);
