// The AI stand-in server (standins/ai_standin.py) on a free port of 127.0.0.1, stopped by the destructor.
#pragma once

#include "NetTestSupport.h"

namespace nettest {

class AiStandin
{
public:
    AiStandin(const std::string& log, std::vector<std::string> extra = {}) : m_log(log)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string script = source_dir() + "/tests/components/standins/ai_standin.py";
        std::vector<std::string> args = {"python3", script, "--log", log};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        if (posix_spawnp(&m_pid, "python3", &fa, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        std::string line;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (m_pid > 0 && poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(fds[0]);
        if (line.rfind("PORT ", 0) == 0)
            m_port = std::atoi(line.c_str() + 5);
    }
    ~AiStandin()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int st;
            waitpid(m_pid, &st, 0);
        }
    }
    int port() const { return m_port; }
    std::string url(const std::string& path = "") const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // Every request so far, one JSON line each.
    std::string log() const { return read_file(m_log); }

private:
    std::string m_log;
    pid_t m_pid = -1;
    int m_port = 0;
};

} // namespace nettest
