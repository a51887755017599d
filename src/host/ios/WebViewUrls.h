#pragma once
// The URL texts a web view is handed: the kind of a text's scheme, whether
// a text is a URL as it stands, its escaped form, and file paths as file
// URLs. Plain text in and out; outside input (content gives the URLs).

#include <cstdint>
#include <string>

namespace qz::host {

/// Scheme kinds: 0 http, 1 https, 2 file, 3 data, 4 javascript, 5 about,
/// 6 tel, 7 sms, 8 app, 9 app-storage, 1000 anything else or none. Below
/// 6 the web view takes it.
int32_t classifyURL(const std::string& text);
/// The text's URL form: its tail (path, query, fragment) percent-encoded
/// but for the query's characters and `keep`, its host in ASCII.
std::string escapeURLString(const std::string& text, const std::string& keep);
/// Whether `text` is a URL as it stands (what the system's URL parser takes).
bool isWellFormedURL(const std::string& text);

/// A file URL of an absolute path, its bytes outside the path characters escaped.
std::string fileUrlOfPath(const std::string& path);

}  // namespace qz::host
