// Keeps environment variables as they were: the values of the named variables are taken when the keeper is
// made and put back (or the variables unset again) when it ends. A test or fixture that sets or unsets one
// holds a keeper for it, so that the process environment is as it found it when it ends.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class EnvKeeper
{
public:
    EnvKeeper(std::initializer_list<const char*> names)
    {
        for (const char* n : names) {
            const char* v = std::getenv(n);
            m_saved.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~EnvKeeper()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    EnvKeeper(const EnvKeeper&) = delete;
    EnvKeeper& operator=(const EnvKeeper&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};
