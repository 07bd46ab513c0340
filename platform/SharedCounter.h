// A named counter in POSIX shared memory that every running copy of a program sees: the 8 bytes the
// program reads (the window of the copy that registered last, then the count), followed by a table of the
// registered processes so that a copy that crashed without counting itself out is found and discounted.
#pragma once

#include "Types.h"

#include <cstdint>

#pragma pack(push, 1)
struct TSharedCounterView
{
    HWND Window;
    int32_t Count;
};
#pragma pack(pop)
static_assert(sizeof(TSharedCounterView) == 8);

// The shared-memory name for a program path: every '/' removed (copies in different folders count
// separately), made a valid POSIX name of at most 255 characters.
String Shm_Counter_Name(const String& program_path);

class TSharedCounter
{
public:
    TSharedCounter() = default;
    ~TSharedCounter() { Release(); }
    TSharedCounter(const TSharedCounter&) = delete;
    TSharedCounter& operator=(const TSharedCounter&) = delete;

    // Creates or opens the memory and counts this process in. Returns the new count; 0 when an existing
    // memory cannot be opened or mapped. Throws std::system_error when the memory cannot be created.
    int32_t Register(const String& name, HWND window);
    // The current count; 0 when not registered.
    int32_t Count() const;
    // Counts this process out; the memory is removed when the count reaches 0.
    void Release();

    int Handle() const { return m_fd; }
    const String& Name() const { return m_name; }
    TSharedCounterView* View() const { return m_view; }

private:
    int m_fd = -1;
    String m_name;
    TSharedCounterView* m_view = nullptr;
    int m_slot = -1;
};
