/*
 * Turns a downloaded archive into files on disk and finds the app folder among them. `unpack`
 * empties the target folder, opens a libarchive reader and a disk writer, and has `unpackEntries`
 * carry the members across one by one; the first member that breaks a rule fails the whole
 * archive. The writer is closed before `appFolder` searches the result. After a failure the
 * members already written stay in the folder until the next `unpack` into it deletes them.
 */
#include "service/update/UpdateArchive.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <deque>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace orvane::update {

namespace {

// Deleters for the two unique_ptrs in `unpack`, so that its early returns free the libarchive
// handles too.
struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

constexpr const char* kNotUnpacked = "The update could not be unpacked.";

// A member's path made relative and plain: "./" prefixes and one trailing
// "/" dropped; empty for an absolute path, an empty or ".." part.
std::string memberPath(const char* raw) {
    if (raw == nullptr) return {};
    std::string path = raw;
    while (path.rfind("./", 0) == 0) path.erase(0, 2);
    if (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty() || path[0] == '/') return {};
    // Walks the parts between slashes. "./Orvane/bin/" arrives here as "Orvane/bin" and is
    // returned so; "a//b" is refused for its empty part and "a/../b" for its "..".
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "..") return {};
        if (end == path.size()) return part == "." ? std::string() : path;
        start = end + 1;
    }
}

// Keeps `bytes` at or below `limits.bytes`, so `limits.bytes - bytes` is the room left and can't
// wrap below zero.
bool unpackEntries(archive* in, archive* out, const std::string& root, const UnpackLimits& limits) {
    uint64_t entries = 0, bytes = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int next = archive_read_next_header(in, &entry);
        // An archive that ends without a single member counts as a failure.
        if (next == ARCHIVE_EOF) return entries > 0;
        if (next != ARCHIVE_OK && next != ARCHIVE_WARN) return false;
        if (++entries > limits.entries) return false;
        const std::string path = memberPath(archive_entry_pathname(entry));
        const mode_t type = archive_entry_filetype(entry);
        // A tar hard link can carry the type of a regular file, so the link targets are looked at
        // besides the type.
        if (path.empty() || (type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) != nullptr ||
            archive_entry_symlink(entry) != nullptr)
            return false;
        // The declared size refuses a large member before its file is made. It may be unset, so
        // the blocks are measured again as they arrive.
        if (type == AE_IFREG && archive_entry_size_is_set(entry) &&
            static_cast<uint64_t>(archive_entry_size(entry)) > limits.bytes - bytes)
            return false;
        archive_entry_set_pathname(entry, (root + "/" + path).c_str());
        // Permission bits only, and folders always ours to fill.
        mode_t perm = archive_entry_perm(entry) & 0777;
        if (type == AE_IFDIR) perm |= 0700;
        archive_entry_set_perm(entry, perm);
        // The archive's own ids are dropped; without ARCHIVE_EXTRACT_OWNER the writer doesn't set
        // an owner anyway.
        archive_entry_set_uid(entry, 0);
        archive_entry_set_gid(entry, 0);
        if (archive_write_header(out, entry) != ARCHIVE_OK) return false;
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            uint64_t end = 0;
            for (;;) {
                const int read = archive_read_data_block(in, &block, &size, &offset);
                if (read == ARCHIVE_EOF) break;
                if (read != ARCHIVE_OK) return false;
                // Measured by where the block ends, so holes in a sparse file count too. With a
                // limit of 100 and 70 bytes used, a block of 20 at offset 20 ends at 40, over the
                // 30 left, and is refused.
                if (offset < 0 || static_cast<uint64_t>(offset) + size > limits.bytes - bytes) return false;
                if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK) return false;
                end = std::max(end, static_cast<uint64_t>(offset) + size);
            }
            bytes += end;
        }
        if (archive_write_finish_entry(out) != ARCHIVE_OK) return false;
    }
}

// The shallowest folder holding a regular "Info.json", by name within a
// level; links are never followed.
std::string appFolder(const std::string& root) {
    // A queue makes the search go level by level: a folder's subfolders join at the back, behind
    // the folders still waiting on its own level.
    std::deque<std::string> level{root};
    while (!level.empty()) {
        const std::string folder = level.front();
        level.pop_front();
        struct stat info {};
        if (lstat((folder + "/Info.json").c_str(), &info) == 0 && S_ISREG(info.st_mode)) return folder;
        std::vector<std::string> below;
        std::error_code ec;
        for (const auto& item : std::filesystem::directory_iterator(folder, ec))
            if (item.is_directory(ec) && !item.is_symlink(ec)) below.push_back(item.path().string());
        // Directory order is arbitrary; sorting makes the same archive give the same folder each
        // time.
        std::sort(below.begin(), below.end());
        level.insert(level.end(), below.begin(), below.end());
    }
    return {};
}

} // namespace

// The answer comes from looking at the path again, not from remove_all's error, so a path that was
// already missing gives true. symlink_status looks at a link itself, so a dangling link still
// counts as something left.
bool removeTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    return !std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

bool unpack(const std::string& archivePath, const std::string& kind, const std::string& folder, std::string& app,
            std::string& error, const UnpackLimits& limits) {
    // Set up front, so that the plain `return false` lines below leave a text for the user;
    // success clears it.
    error = kNotUnpacked;
    removeTree(folder);
    std::error_code ec;
    std::filesystem::create_directories(folder + "/app", ec);
    if (ec) return false;
    // Members are written under this folder's full path, which libarchive's
    // ".." check must pass: no ".." nor link in it.
    const std::string root = std::filesystem::canonical(folder + "/app", ec).string();
    if (ec) return false;

    std::unique_ptr<archive, ReadFree> in(archive_read_new());
    std::unique_ptr<archive, WriteFree> out(archive_write_disk_new());
    if (!in || !out) return false;
    if (kind == ".zip") {
        archive_read_support_format_zip(in.get());
    } else if (kind == ".tgz") {
        archive_read_support_filter_gzip(in.get());
        archive_read_support_format_tar(in.get());
    } else {
        error = "A Linux update is a .zip or .tgz.";
        return false;
    }
    // Member paths are checked before they are put under the folder's full
    // path, so only the absolute-path refusal is left out.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_filename(in.get(), archivePath.c_str(), 65536) != ARCHIVE_OK) return false;
    // Closing is checked because libarchive puts off some work, such as the final modes of
    // folders, until then.
    if (!unpackEntries(in.get(), out.get(), root, limits) || archive_write_close(out.get()) != ARCHIVE_OK) return false;
    app = appFolder(root);
    if (app.empty()) {
        error = "The update has no Orvane app folder in it.";
        return false;
    }
    error.clear();
    return true;
}

} // namespace orvane::update
