#pragma once
// One engine per data folder: the engine holds a lock on "engine.lock" in its
// data folder for its whole life, and the file says which process holds it
// and on which socket it answers, so that a second engine given the same
// folder can say whom to ask instead of writing the same files.
#include <string>

namespace orvane {

class DataLock {
public:
    static constexpr const char* kFileName = "engine.lock";

    enum class Outcome { Taken, InUse, NoLock };

    DataLock() = default;
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;
    ~DataLock();

    // Takes the lock of the folder (which must exist) and writes this
    // process's id and socket path into its file. InUse: another engine
    // holds it, and message names the folder, that engine's process id and
    // socket, and how to ask it. NoLock: the file cannot be made or locked
    // (a folder this engine may not write), message says why.
    Outcome take(const std::string& folder, const std::string& socketPath, std::string& message);

private:
    int fd = -1;
    std::string file;
};

// A text as one word for a POSIX shell: unchanged when it needs no quotes.
std::string shellWord(const std::string& text);

// How to ask the engine that serves the socket, as a command to type.
std::string askCommand(const std::string& socketPath);

} // namespace orvane
