// What the unpacking's tests share to see the unpacking program run: this process's children, a field of a
// process's status, the program once it runs, and an unpack held to a bound of the test's own.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace unpacktest {

// The children of process Pid (this one by default), every thread's.
inline std::vector<pid_t> own_children(const std::string& pid = "self")
{
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task", ec)) {
        std::ifstream in(task.path() / "children");
        for (pid_t child; in >> child;)
            out.push_back(child);
    }
    return out;
}

inline std::string proc_field(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) {
            std::string v = line.substr(field.size() + 1);
            v.erase(0, v.find_first_not_of(" \t"));
            return v;
        }
    return std::string();
}

// The unpacking program that process Parent (this one by default) started, once it runs: its pid, or 0
// after Ms.
inline pid_t wait_for_unpacker(int ms, const std::string& parent = "self")
{
    for (int waited = 0; waited < ms; waited += 10) {
        for (pid_t pid : own_children(parent))
            if (proc_field(pid, "Name") == "Quillon_Unpack" && proc_field(pid, "State").rfind("S", 0) == 0)
                return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// Runs an unpack on a thread of its own and waits at most Seconds for it: an unpack that would hang (a
// child not killed at its limit) fails the test at once instead of at ctest's limit, its child ended here.
template <class F> bool bounded(F f, int seconds, bool& result)
{
    auto done = std::async(std::launch::async, f);
    if (done.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready) {
        result = done.get();
        return true;
    }
    for (pid_t pid : own_children())
        if (proc_field(pid, "Name") == "Quillon_Unpack")
            ::kill(pid, SIGKILL);
    result = done.get();
    return false;
}

} // namespace unpacktest
