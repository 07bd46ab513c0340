// The per-folder thumbnail cache file: one header and records appended behind it, each the finished
// thumbnail pixels and the photo's TImgInfo, keyed by file name, file time, attributes, size and a caller's
// key number (the browser's thumbnail size).
//
// Names are kept in the file in code page 949 and handed to and from callers as the file system spells
// them; a photo whose name has no exact form there is kept out of the cache. The cache file itself is only
// ever written when its name is a plain file of this user with no other name: a link planted at the name is
// never followed, and such a folder is shown without a cache.
//
// A record becomes part of the file only once its bytes have reached the disk: appended records are synced
// and then counted in the header by a thread of the component's own, so the caller never waits for the disk,
// and several records written while one sync runs are counted together. Until then a record is found and read
// from the file as usual; a crash before its count is written leaves it as dead space that the next append
// cuts off. Closing the file waits for the last count.
//
// The file is never rewritten in place except for its header. While the component is active it holds an
// exclusive flock on the file, so a second copy of the program showing the same folder stays inactive and
// makes its thumbnails without the cache instead of appending at the same offset. Every value read from the
// file is checked before use; a record that does not fit the file stops the index walk and the file is
// re-created empty.
//
// Hiding: Linux has no hidden attribute, so a cache file is hidden by its name. The browser puts a dot in
// front of its cache-file name; this component uses the name it is given as it stands.
#pragma once

#include "VCL_DSP_Effect.h"

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

constexpr char CacheDB_Magic[] = "Bramel Image Cache Database Ver 1.4.0.0c16";
constexpr int32_t CacheDB_Header_Size = 297;
constexpr int32_t CacheDB_Head_Size = 1915;
// Larger headers' counts are not indexed at all (such a file is started over by the next append); a cache
// that reaches it keeps its records and takes no more.
constexpr int32_t CacheDB_Index_Limit = 10000;
// A thumbnail side the browser could ever ask for, with room to spare; larger sides mark a damaged record.
constexpr int32_t CacheDB_Max_Side = 8192;

#pragma pack(push, 1)
struct TCacheDBHeader
{
    uint8_t MagicLen;
    char Magic[42];
    int32_t CacheType;
    int32_t Count;
    uint8_t FolderLen;
    char Folder[245];
};

struct TCacheDBRecord
{
    int32_t RecordSize;
    WordStr<512> FileName;
    int32_t FileTime;
    int32_t FileSize;
    int32_t FileAttr;
    int32_t Width;
    int32_t Height;
    int32_t Key;
    TImgInfo Info;
};
#pragma pack(pop)
static_assert(sizeof(TCacheDBHeader) == CacheDB_Header_Size && std::is_trivially_copyable_v<TCacheDBHeader>);
static_assert(offsetof(TCacheDBHeader, CacheType) == 43 && offsetof(TCacheDBHeader, Count) == 47 &&
              offsetof(TCacheDBHeader, FolderLen) == 51 && offsetof(TCacheDBHeader, Folder) == 52);
static_assert(sizeof(TCacheDBRecord) == CacheDB_Head_Size && std::is_trivially_copyable_v<TCacheDBRecord>);
static_assert(offsetof(TCacheDBRecord, FileName) == 4 && offsetof(TCacheDBRecord, FileTime) == 518 &&
              offsetof(TCacheDBRecord, FileSize) == 522 && offsetof(TCacheDBRecord, FileAttr) == 526 &&
              offsetof(TCacheDBRecord, Width) == 530 && offsetof(TCacheDBRecord, Height) == 534 &&
              offsetof(TCacheDBRecord, Key) == 538 && offsetof(TCacheDBRecord, Info) == 542);

struct TCacheDBFind
{
    bool Found = false;
    int32_t Offset = 0;
    int32_t Index = 0;
    int32_t Time = 0;
    int32_t Size = 0;
    int32_t Attr = 0;
};

using TOnDbgCache = std::function<void(QObject* Sender, const String& Info)>;

// The Windows attribute bits of a file as the directory search would give them: read-only when the owner
// cannot write, hidden for a dot name, archive for every plain file; 0 when the file is not there.
int32_t CacheDB_File_Attr(const String& FileName);

class TCacheDB : public QObject
{
public:
    explicit TCacheDB(QObject* Owner = nullptr);
    ~TCacheDB() override;

    bool Active() const { return m_fd >= 0 && m_active; }
    void SetActive(bool Value);
    int32_t Count() const { return m_header.Count; }
    void SetCount(int32_t Value) { m_header.Count = Value; }
    int32_t CacheTypeW = 0;
    int32_t CacheTypeR() const { return m_header.CacheType; }
    const String& FileName() const { return m_file_name; }
    void SetFileName(const String& Value);
    bool ForceCreate = false;
    TOnDbgCache OnDbgCache;

    bool DB_Check(const String& FileName);
    void DB_Create(int32_t CacheType);
    void DB_Load_Index();
    void DB_Find(const String& FileName, int32_t Key, TCacheDBFind& Result);
    bool DB_Get(const String& FileName, TBitmap* Bitmap, TImgInfo& Info, int32_t Key);
    bool DB_Add(const String& FileName, TBitmap* Bitmap, const TImgInfo& Info, int32_t Key);
    String DB_Folder() const;
    void DoDbgCache(const String& Info);

    // The records indexed now, in file order (their offsets).
    const std::vector<int32_t>& Index_Offsets() const { return m_offsets; }

private:
    void close_stream();
    void index_add(int32_t Offset, const TCacheDBRecord& Head);
    // Fills the head's name, time, size, attributes and key text of a photo in the cache's folder.
    std::string key_text(const std::string& Cp949Name, int32_t Time, int32_t Attr, int32_t Size,
                         int32_t Key) const;
    // The counts are written by the sync thread, started with the first append; the caller's own writes of
    // the header and cuts of the file wait for it to be idle (settle) or stopped (stop_sync).
    void request_sync();
    void settle();
    void stop_sync();
    void sync_loop(int Fd);

    String m_file_name;
    int m_fd = -1;
    bool m_active = false;
    TCacheDBHeader m_header{};
    TCacheDBRecord m_head{};
    std::vector<uint8_t> m_read; // a record as read back
    // Offsets in file order; the key text of each record maps to its first line only.
    std::vector<int32_t> m_offsets;
    std::unordered_map<std::string, int32_t> m_keys;
    // The end of the counted records, -1 when the index walk did not run (count past its limit).
    int64_t m_end = -1;

    std::thread m_syncer;
    std::mutex m_sync_mutex;
    std::condition_variable m_sync_cv;
    TCacheDBHeader m_sync_header{}; // the header to write once the records it counts are synced
    bool m_sync_wanted = false;
    bool m_sync_running = false;
    bool m_sync_quit = false;
};
