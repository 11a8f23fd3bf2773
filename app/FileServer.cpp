/*
 * Maps an address path to a file under the web root, names its content type and reads it. webFile
 * decodes the escapes first, then resolves the steps through normalPath and compares the result
 * with the root, so an escaped ".." is judged like a plain one. Paths are compared as text; the
 * disk is first touched in readWebFile.
 */
#include "app/FileServer.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvane::app {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" without two hex digits after it stays as it is.
std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie within the text: "%4" at the end is copied unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high << 4 | low);
                // Decoding runs once: "%252e" becomes "%2e", not ".".
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace

std::string normalPath(std::string_view path) {
    std::vector<std::string_view> steps;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view step = path.substr(at, end - at);
        if (step == "..") {
            // "/a/../../b" gives "/b": the second ".." finds nothing left to remove.
            if (!steps.empty()) steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        at = end + 1;
    }
    if (steps.empty()) return "/";
    std::string out;
    for (std::string_view step : steps) {
        out += '/';
        out += step;
    }
    return out;
}

std::optional<std::string> webFile(std::string_view root, std::string_view addressPath) {
    std::string path = percentDecoded(addressPath);
    // open takes a C string and would stop at the NUL, reaching another file than the one compared
    // below.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    if (path.empty() || path == "/") path = "/index.html";
    const std::string file = normalPath(std::string(root) + "/" + path);
    // The test below expects a separator right after the root, which a root that is itself "/"
    // would fail.
    if (root == "/") return file;
    // The separator test keeps out siblings with the same beginning: for root "/srv/web",
    // "/srv/web2/a" has "2" at index 8.
    const bool inside = file == root || (file.size() > root.size() && file.compare(0, root.size(), root) == 0 &&
                                         file[root.size()] == '/');
    if (!inside) return std::nullopt;
    return file;
}

std::string_view contentType(std::string_view path) {
    // Dots in folder names do not count: "/a.js/readme" has no extension.
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    std::string extension;
    if (dot != std::string_view::npos)
        for (char c : name.substr(dot + 1)) extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "css") return "text/css";
    if (extension == "html") return "text/html";
    if (extension == "js") return "text/javascript";
    if (extension == "json") return "application/json";
    if (extension == "png") return "image/png";
    if (extension == "svg") return "image/svg+xml";
    if (extension == "woff2") return "font/woff2";
    return "application/octet-stream";
}

bool readWebFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        // The size is just a hint; the loop reads until the end of the file.
        bytes.reserve(static_cast<size_t>(st.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got == 0) break;
            if (got < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            bytes.append(buffer, static_cast<size_t>(got));
        }
    }
    close(fd);
    // A read that fails midway leaves no partial content behind.
    if (!ok) bytes.clear();
    return ok;
}

} // namespace orvane::app
