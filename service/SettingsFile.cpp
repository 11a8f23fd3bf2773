/*
 * Produces the text of a settings file and reads such a file back as one JSON object. readSettings
 * reports a file that does not exist apart from one that cannot be used, and fills document only
 * on success.
 */
#include "service/SettingsFile.h"

#include "midi/ParseJson.h"
#include "service/FrontJson.h"
#include "service/JsonText.h"
#include "service/Values.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// A settings file far beyond anything this engine writes is not read into
// memory: it cannot be ours.
constexpr off_t kLargestSettings = 256 * 1024 * 1024;

} // namespace

std::string settingsText(const juce::var& document) { return jsonLines(document) + "\r\n"; }

SettingsRead readSettings(const std::string& path, juce::var& document) {
    document = juce::var();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? SettingsRead::missing : SettingsRead::unreadable;
    struct stat st {};
    std::string text;
    // fstat works on the opened descriptor, so the checks apply to the very file that is read.
    bool read = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kLargestSettings;
    if (read) {
        text.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
            // A signal may interrupt the read; that is no failure, so it is tried again.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        // Drops the zero bytes left over when the file gave less than its stated size.
        text.resize(done);
    }
    close(fd);
    if (!read) return SettingsRead::unreadable;
    juce::var parsed = parseJson(u8(text));
    if (!isObject(parsed)) return SettingsRead::unreadable;
    document = parsed;
    return SettingsRead::object;
}

} // namespace orvane
