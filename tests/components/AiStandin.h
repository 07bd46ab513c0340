// The AI stand-in server (standins/ai_standin.py) on a free port of 127.0.0.1, stopped by the destructor.
#pragma once

#include "NetTestSupport.h"

namespace nettest {

class AiStandin
{
public:
    AiStandin(const std::string& log, std::vector<std::string> extra = {}) : m_log(log)
    {
        std::vector<std::string> args = {"python3", source_dir() + "/tests/components/standins/ai_standin.py",
                                         "--log", log};
        args.insert(args.end(), extra.begin(), extra.end());
        m_port = start_port_server(args, m_pid);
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
