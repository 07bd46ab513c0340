// The test process's children as /proc shows them: which of them a test started itself, what state they
// are in, and an unpack held to a bound of the test's own, whose program is ended when it overstays.
//
// Tests of one program run one after the other in a single process, in any order: a child that another
// test left running or unreaped is a child of this process too. So a test looks only at the children that
// came after it took its note (ChildrenBefore), never at all of them.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace childwatch {

// The children of this process, every thread's.
inline std::vector<pid_t> own_children()
{
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream in(task.path() / "children");
        for (pid_t pid; in >> pid;)
            out.push_back(pid);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A field of /proc/<pid>/status ("Name", "State", ...), its value without the blanks in front; empty when
// the process or the field is not there.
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

// The children there were when it was made; Started() are those that came since, running or not yet
// reaped. A pid is not reused while its process is there, so a child counted as before is never one of
// the test's.
class ChildrenBefore
{
public:
    ChildrenBefore() : m_before(own_children()) {}
    std::vector<pid_t> Started() const
    {
        std::vector<pid_t> out;
        for (pid_t pid : own_children())
            if (!std::binary_search(m_before.begin(), m_before.end(), pid))
                out.push_back(pid);
        return out;
    }
    // How each of them stands, for a failure's message: "pid Name State".
    std::string Describe() const
    {
        std::string out;
        for (pid_t pid : Started())
            out +=
                std::to_string(pid) + " " + proc_field(pid, "Name") + " " + proc_field(pid, "State") + "; ";
        return out;
    }

private:
    std::vector<pid_t> m_before;
};

// The unpacking program that came since Before, once it runs and sleeps (its first read): its pid, or 0
// after Ms.
inline pid_t wait_for_unpacker(const ChildrenBefore& before, int ms)
{
    for (int waited = 0; waited < ms; waited += 10) {
        for (pid_t pid : before.Started())
            if (proc_field(pid, "Name") == "Quillon_Unpack" && proc_field(pid, "State").rfind("S", 0) == 0)
                return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// Runs an unpack on a thread of its own and waits at most Seconds for it: an unpack that would hang (a
// child not killed at its limit) fails the test at once instead of at ctest's limit, the unpacking program
// it started ended here so that the call returns. False when the bound was reached; Result is the call's.
template <class F> bool bounded(F f, int seconds, bool& result)
{
    const ChildrenBefore before;
    auto done = std::async(std::launch::async, f);
    if (done.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready) {
        result = done.get();
        return true;
    }
    // The program may still be on its way (a start held up by the machine's load): it is looked for until
    // the call returns.
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        for (pid_t pid : before.Started())
            if (proc_field(pid, "Name") == "Quillon_Unpack")
                ::kill(pid, SIGKILL);
    result = done.get();
    return false;
}

} // namespace childwatch
