#pragma once
// A child program driven line by line: lines go to its standard input, and
// the lines it prints that start "@@ " come back as events.
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::test {

class LineProcess {
public:
    // Starts args[0] (looked up in PATH) in `dir` (the current folder when empty).
    explicit LineProcess(std::vector<std::string> args, const std::filesystem::path& dir = {});
    ~LineProcess();
    LineProcess(const LineProcess&) = delete;
    LineProcess& operator=(const LineProcess&) = delete;
    bool running() const { return pid_ > 0; }
    void tell(const std::string& line);
    std::vector<std::string> events(); // reported since the last call, "@@ " taken off

private:
    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
    std::string pending_;
};

} // namespace orvane::test
