// The store of the long folder and file names that records hold by key (Long_Name_Put, Long_Name_Get). A
// file of its own so that the cache-file code and its sanitized test can take it without the engine.
#include "VCL_DSP_Effect.h"

#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Long_Names
{
    std::mutex lock;
    std::vector<std::string> names;                 // by key
    std::unordered_map<std::string, uint32_t> keys; // by name, so a folder seen again adds nothing
    // A record copied from a file could carry any key; only this process's tag makes one good.
    const uint64_t tag = [] {
        std::random_device rd;
        return (uint64_t(rd()) << 32 | rd()) | 1;
    }();
};

Long_Names& long_names()
{
    static Long_Names store;
    return store;
}

} // namespace

uint32_t Long_Name_Put(std::string_view Bytes, uint64_t& Tag)
{
    Long_Names& s = long_names();
    std::lock_guard<std::mutex> g(s.lock);
    Tag = s.tag;
    const auto [it, added] = s.keys.try_emplace(std::string(Bytes), static_cast<uint32_t>(s.names.size()));
    if (added)
        s.names.emplace_back(Bytes);
    return it->second;
}

std::string Long_Name_Get(uint32_t Key, uint64_t Tag)
{
    Long_Names& s = long_names();
    std::lock_guard<std::mutex> g(s.lock);
    if (Tag != s.tag || Key >= s.names.size())
        return {};
    return s.names[Key];
}
