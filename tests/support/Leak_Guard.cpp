#include "Leak_Guard.h"

#include "FileDialog.h"
#include "MessageBox.h"
#include "TestSeams.h"
#include "VCL_Debug.h"
#include "VCL_JpegTurbo.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

#include <cxxabi.h>
#include <dirent.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <typeinfo>
#include <unordered_set>
#include <vector>

// Qt's hook table (qhooks_p.h), the one tools such as debuggers use to follow every QObject.
extern quintptr qtHookData[];

// The globals the tests change live in libraries a test program may not link; weak references leave them
// null there, and only what the program holds is checked.
extern std::function<int(const TMsgBoxCall&)> Msg_Box_Answer __attribute__((weak));
extern std::function<String(TFileDialog& Dialog)> File_Dialog_Answer __attribute__((weak));
extern int Dialog_Auto_Close_Ms __attribute__((weak));
extern long Http_Time_Limit_Ms __attribute__((weak));
void Msg_Box_Set_Language(uint8_t index) __attribute__((weak));
uint8_t Msg_Box_Language() __attribute__((weak));
void Log_Reset() __attribute__((weak));
bool Log_At_Start() __attribute__((weak));
// The document model's settings that its first start sets and later starts leave as they are: the quick
// decoding of store photos and its level, the fit factor, the new pages' flag and scale; and the photo
// decoders' orientation request, which the model's image store reads.
extern uint8_t Doc_Quick_Decode __attribute__((weak));
extern int32_t Rnd_Quick_Decode_Scale __attribute__((weak));
extern float Doc_Fit_Factor __attribute__((weak));
extern uint8_t Doc_Default_PageFlag __attribute__((weak));
extern float Doc_Default_PageScale __attribute__((weak));
extern std::atomic<TJpegTOrient> Jpg_Orient_Request __attribute__((weak));

namespace fs = std::filesystem;

namespace {

// Hook indexes of qhooks_p.h (version 1 of the table).
constexpr int Hook_Add_QObject = 3;
constexpr int Hook_Remove_QObject = 4;
using ObjectHook = void (*)(QObject*);

std::mutex g_objects_lock;
std::unordered_set<QObject*>* g_objects = nullptr;         // never freed: objects end after main returns
std::unordered_set<QObject*>* g_library_objects = nullptr; // made by a library's start; as g_objects
ObjectHook g_next_add = nullptr;
ObjectHook g_next_remove = nullptr;

void on_add(QObject* o)
{
    {
        std::lock_guard<std::mutex> hold(g_objects_lock);
        g_objects->insert(o);
    }
    if (g_next_add)
        g_next_add(o);
}

void on_remove(QObject* o)
{
    {
        std::lock_guard<std::mutex> hold(g_objects_lock);
        g_objects->erase(o);
        g_library_objects->erase(o);
    }
    if (g_next_remove)
        g_next_remove(o);
}

// Threads that Qt and the system libraries start once and keep for the process; they are the library's,
// not the test's that happened to need them first.
bool long_lived_thread(const std::string& name)
{
    static const char* const prefixes[] = {
        "Thread (pooled)", // QThreadPool::globalInstance, idle threads expire after 30 s
        "QDBusConnection", "QXcbEventQueue", "gmain", "gdbus", "dconf worker", "pool-", "QQmlThread",
    };
    for (const char* p : prefixes)
        if (name.rfind(p, 0) == 0)
            return true;
    // Mesa's shader-cache writers ("<program>:disk$N"), started by the GL driver at the first shader the
    // window's GL compiles and kept for the process.
    const size_t disk = name.find(":disk$");
    return disk != std::string::npos && disk + 6 < name.size() &&
           name.find_first_not_of("0123456789", disk + 6) == std::string::npos;
}

// The libraries whose threads are their own for the process: the browser engine's core, once a web view has
// started it. Its threads are many, its pools grow and shrink as it works, and not all of them carry a name
// (sandboxed, one waits for the engine's first child process under the name of the program).
const char* const Library_Threads[] = {"libQt6WebEngineCore.so"};

// The executable code of those libraries in this process, as address ranges.
std::vector<std::pair<uintptr_t, uintptr_t>> library_code()
{
    std::vector<std::pair<uintptr_t, uintptr_t>> out;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long from = 0, to = 0;
        char perms[8] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %7s", &from, &to, perms) != 3 || perms[2] != 'x')
            continue;
        const size_t slash = line.rfind('/');
        if (slash == std::string::npos)
            continue;
        for (const char* lib : Library_Threads)
            if (line.compare(slash + 1, std::strlen(lib), lib) == 0)
                out.emplace_back(from, to);
    }
    return out;
}

// Whether the thread runs code of one of those libraries: waiting in a call, its stack from the stack pointer
// up holds the return addresses of the calls it is in, and one of them lies in the library's code. A thread
// that is running at the moment tells nothing (it is looked at again).
bool library_thread(const std::string& tid)
{
    static std::mutex lock;
    // Once seen in the library's code, a thread stays the library's; it is told from a later thread given
    // the same id by its start time.
    static std::set<std::string> known;
    std::string stat;
    std::getline(std::ifstream("/proc/self/task/" + tid + "/stat"), stat);
    const size_t after_name = stat.rfind(')');
    if (after_name == std::string::npos)
        return false;
    std::istringstream rest(stat.substr(after_name + 2));
    std::string start;
    for (int field = 3; field <= 22 && rest >> start; ++field) {
    }
    const std::string key = tid + "@" + start;
    std::lock_guard<std::mutex> hold(lock);
    if (known.count(key))
        return true;
    const auto code = library_code();
    if (code.empty())
        return false;
    std::ifstream call("/proc/self/task/" + tid + "/syscall");
    std::vector<std::string> fields;
    for (std::string f; call >> f;)
        fields.push_back(f);
    if (fields.size() < 3 || fields[0] == "running")
        return false;
    const uintptr_t sp = std::stoul(fields[fields.size() - 2], nullptr, 16);
    // The stack is the mapping the stack pointer lies in; it is read through process_vm_readv, which fails
    // rather than faults should the thread end and its stack go meanwhile.
    uintptr_t top = 0;
    {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line)) {
            unsigned long from = 0, to = 0;
            if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2 && from <= sp && sp < to) {
                top = to;
                break;
            }
        }
    }
    if (!top)
        return false;
    const size_t words = std::min<size_t>((top - sp) / sizeof(uintptr_t), 1 << 16);
    std::vector<uintptr_t> stack(words);
    iovec here{stack.data(), words * sizeof(uintptr_t)};
    iovec there{reinterpret_cast<void*>(sp), words * sizeof(uintptr_t)};
    const ssize_t got = ::process_vm_readv(::getpid(), &here, 1, &there, 1, 0);
    if (got <= 0)
        return false;
    for (size_t i = 0; i < size_t(got) / sizeof(uintptr_t); ++i)
        for (const auto& [from, to] : code)
            if (stack[i] >= from && stack[i] < to) {
                known.insert(key);
                return true;
            }
    return false;
}

// The object's class; one without a meta-object of its own (Qt's private helpers) by its C++ type.
std::string type_name(const QObject* o)
{
    std::string s = o->metaObject()->className();
    if (s == "QObject") {
        int status = 0;
        char* real = abi::__cxa_demangle(typeid(*o).name(), nullptr, nullptr, &status);
        if (real && status == 0)
            s = real;
        std::free(real);
    }
    return s;
}

// Qt's own objects that live for the process and keep a timer of their own while they hold something.
bool long_lived_timer_owner(const QObject* o)
{
    static const char* const classes[] = {
        "QPMCache",   // QPixmapCache: drops old pixmaps every 30 s while it holds any
        "QFontCache", // the thread's font cache: drops unused fonts every 10 s while it holds any
        "QtWebEngineCore::MessagePumpScheduler", "QWebEngineMessagePumpScheduler", // the engine's pump
    };
    const std::string name = type_name(o);
    for (const char* c : classes)
        if (name == c)
            return true;
    return false;
}

// The program's brand folders under the data, state and configuration homes, made by the first call that
// needs one and kept for the process: the folders themselves may appear, and the brand's common folder takes
// the colour profiles that the first JPEG codec start writes out for the process. What a test writes
// anywhere else in them still counts.
bool brand_folder(const fs::path& root, const std::string& rel)
{
    const auto home_rel = [&](const char* var, const char* fallback) {
        const char* v = std::getenv(var);
        return (v && *v == '/' ? fs::path(v) : root / fallback).lexically_relative(root).string();
    };
    const std::string data = home_rel("XDG_DATA_HOME", "home/.local/share") + "/Pelworth";
    const std::string state = home_rel("XDG_STATE_HOME", "home/.local/state") + "/Pelworth";
    const std::string config = home_rel("XDG_CONFIG_HOME", "home/.config") + "/Pelworth";
    // The unpacking's mark token, which the user's programs keep for good.
    return rel == data || rel == state || rel == config || rel.rfind(data + "/Common", 0) == 0 ||
           rel == state + "/unpack-mark";
}

std::mutex g_kept_lock;
std::vector<fs::path> g_kept_folders;

// What the libraries keep under the home for the whole process (font and shader caches, Qt's folders of
// the application, where the browser engine keeps its default profile).
bool library_cache(const fs::path& root, const std::string& rel)
{
    const std::string app = QCoreApplication::applicationName().toStdString();
    if (!app.empty() &&
        (rel == "home/.local/share/" + app || rel.rfind("home/.local/share/" + app + "/", 0) == 0 ||
         rel == "home/.cache/" + app || rel.rfind("home/.cache/" + app + "/", 0) == 0))
        return true;
    {
        std::lock_guard<std::mutex> hold(g_kept_lock);
        for (const fs::path& k : g_kept_folders) {
            const std::string kept = k.lexically_relative(root).string();
            if (!kept.empty() && kept.rfind("..", 0) != 0 && (rel == kept || rel.rfind(kept + "/", 0) == 0))
                return true;
        }
    }
    // Qt's own file dialog keeps the user's last folders in QtProject.conf, written once a dialog has run.
    static const char* const prefixes[] = {"home/.cache/fontconfig", "home/.cache/mesa_shader_cache",
                                           "home/.cache/qtshadercache", "home/.config/QtProject.conf"};
    for (const char* p : prefixes)
        if (rel.rfind(p, 0) == 0)
            return true;
    return false;
}

std::string thread_name(const std::string& tid)
{
    std::ifstream in("/proc/self/task/" + tid + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

std::map<std::string, std::string> threads_now()
{
    std::map<std::string, std::string> out;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                out.emplace(e->d_name, thread_name(e->d_name));
        ::closedir(d);
    }
    return out;
}

std::map<std::string, std::string> environment_now()
{
    std::map<std::string, std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq)
            out.emplace(std::string(*e, static_cast<size_t>(eq - *e)), std::string(eq + 1));
        else
            out.emplace(*e, std::string());
    }
    return out;
}

std::set<std::string> files_now(const fs::path& root)
{
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        out.insert(it->path().lexically_relative(root).string());
    return out;
}

// A timer of the interface thread: its object, its id.
using TimerKey = std::pair<QObject*, int>;

std::map<TimerKey, int> timers_now()
{
    std::map<TimerKey, int> out;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(qApp->thread());
    if (!dispatcher || !g_objects)
        return out;
    std::vector<QObject*> objects;
    {
        std::lock_guard<std::mutex> hold(g_objects_lock);
        for (QObject* o : *g_objects)
            if (!g_library_objects->count(o))
                objects.push_back(o);
    }
    // The dispatcher compares the pointer with its own list only, so an object another thread is deleting
    // meanwhile is never touched; an object with a timer in this list lives on this thread.
    for (QObject* o : objects)
        for (const auto& t : dispatcher->registeredTimers(o))
            out.emplace(TimerKey{o, t.timerId}, t.interval);
    return out;
}

std::string describe(const QObject* o)
{
    std::string s = type_name(o);
    if (!o->objectName().isEmpty())
        s += " \"" + o->objectName().toStdString() + "\"";
    if (const QObject* p = o->parent()) {
        s += " (child of ";
        s += p->metaObject()->className();
        s += ")";
    }
    return s;
}

// Qt 6's single-shot timer (qtimer.cpp): the timer's id, whether it was given an object to run on, that
// object. A timer whose object has gone will do nothing when it fires; one without an object, or whose object
// lives on, runs the test's code after the test. The layout is Qt's private one, so it is used only where the
// id read through it is the timer's own; elsewhere every pending single-shot timer counts.
struct SingleShotLayout
{
    void* vtable;
    void* d_ptr;
    int timer_id;
    bool has_valid_receiver;
    QPointer<const QObject> receiver;
    void* slot_object; // null for a timer that calls a slot by name, which keeps no object of its own here
};

bool single_shot_is_spent(QAbstractEventDispatcher* d, QObject* timer)
{
    const auto timers = d->registeredTimers(timer);
    if (timers.size() != 1)
        return false;
    const auto* t = reinterpret_cast<const SingleShotLayout*>(timer);
    if (t->timer_id != timers.front().timerId)
        return false;
    return t->slot_object && t->has_valid_receiver && t->receiver.isNull();
}

// A document setting the program holds: its name, and its value read and written as a double (every one of
// them is a small integer or a float that a double carries exactly).
struct DocSetting
{
    const char* name;
    std::function<bool()> held;
    std::function<double()> get;
    std::function<void(double)> set;
};

template <class T> DocSetting doc_setting(const char* name, T* at)
{
    return {name, [at] { return at != nullptr; }, [at] { return double(*at); },
            [at](double v) { *at = T(v); }};
}

const std::vector<DocSetting>& doc_settings()
{
    static const std::vector<DocSetting> all = {
        doc_setting("Doc_Quick_Decode", &Doc_Quick_Decode),
        doc_setting("Rnd_Quick_Decode_Scale", &Rnd_Quick_Decode_Scale),
        doc_setting("Doc_Fit_Factor", &Doc_Fit_Factor),
        doc_setting("Doc_Default_PageFlag", &Doc_Default_PageFlag),
        doc_setting("Doc_Default_PageScale", &Doc_Default_PageScale),
        {"Jpg_Orient_Request", [] { return &Jpg_Orient_Request != nullptr; },
         [] { return double(Jpg_Orient_Request.load()); },
         [](double v) { Jpg_Orient_Request = TJpegTOrient(int(v)); }},
    };
    return all;
}

// The globals the tests change: the test seams (with copies of the hooks, to put back one a suite set), the
// message boxes' language, whether the log is as at program start and the document's settings.
struct Globals
{
    bool msg_box = false, file_dialog = false;
    std::function<int(const TMsgBoxCall&)> msg_box_answer;
    std::function<String(TFileDialog&)> file_dialog_answer;
    int auto_close = -1;
    long http_limit = 0;
    int language = -1;
    bool log_at_start = true;
    std::vector<double> doc; // as doc_settings(); a setting the program does not hold reads 0
};

Globals globals_now()
{
    Globals g;
    if (&Msg_Box_Answer) {
        g.msg_box = bool(Msg_Box_Answer);
        g.msg_box_answer = Msg_Box_Answer;
    }
    if (&File_Dialog_Answer) {
        g.file_dialog = bool(File_Dialog_Answer);
        g.file_dialog_answer = File_Dialog_Answer;
    }
    if (&Dialog_Auto_Close_Ms)
        g.auto_close = Dialog_Auto_Close_Ms;
    if (&Http_Time_Limit_Ms)
        g.http_limit = Http_Time_Limit_Ms;
    if (Msg_Box_Language && Msg_Box_Set_Language)
        g.language = Msg_Box_Language();
    if (Log_At_Start && Log_Reset)
        g.log_at_start = Log_At_Start();
    for (const DocSetting& d : doc_settings())
        g.doc.push_back(d.held() ? d.get() : 0);
    return g;
}

struct Snapshot
{
    Globals globals;
    std::map<std::string, std::string> env;
    std::map<std::string, std::string> threads;
    std::set<std::string> files;
    std::map<TimerKey, int> timers;
    std::set<QObject*> single_shots;
    std::set<QWidget*> shown;
};

// Drops the queued calls and posted events the test left and tells which objects they were for.
class QueueCatcher : public QObject
{
public:
    std::vector<std::string> caught;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::MetaCall)
            return false;
        caught.push_back(describe(o));
        return true;
    }
};

class LeakGuard : public ::testing::EmptyTestEventListener
{
public:
    explicit LeakGuard(fs::path root) : m_root(std::move(root)) {}

    void OnTestSuiteStart(const ::testing::TestSuite&) override { m_suite = take(); }
    void OnTestSuiteEnd(const ::testing::TestSuite& suite) override
    {
        check(m_suite, std::string("test suite ") + suite.name() + " (its SetUpTestSuite/TearDownTestSuite)");
    }
    void OnTestStart(const ::testing::TestInfo&) override { m_test = take(); }
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        check(m_test, std::string(info.test_suite_name()) + "." + info.name());
        absorb_into_suite(m_test);
    }

private:
    Snapshot take()
    {
        Snapshot s;
        s.globals = globals_now();
        s.env = environment_now();
        s.threads = threads_now();
        s.files = files_now(m_root);
        s.timers = timers_now();
        if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(qApp->thread()))
            for (QObject* c : d->children())
                s.single_shots.insert(c);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                s.shown.insert(w);
        return s;
    }

    static void fail(const std::string& who, const std::string& what)
    {
        ADD_FAILURE() << who << " left behind " << what;
    }

    void check(const Snapshot& before, const std::string& who)
    {
        check_globals(before, who);
        check_environment(before, who);
        // What the test deleted with deleteLater is gone before anything is counted.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        check_queue(who);
        check_timers(before, who);
        check_widgets(before, who);
        check_threads(before, who);
        check_files(before, who);
    }

    static void check_globals(const Snapshot& before, const std::string& who)
    {
        const Globals now = globals_now();
        const Globals& was = before.globals;
        if (now.msg_box != was.msg_box) {
            fail(who, std::string("the test seam Msg_Box_Answer ") + (now.msg_box ? "set" : "cleared"));
            Msg_Box_Answer = was.msg_box_answer;
        }
        if (now.file_dialog != was.file_dialog) {
            fail(who,
                 std::string("the test seam File_Dialog_Answer ") + (now.file_dialog ? "set" : "cleared"));
            File_Dialog_Answer = was.file_dialog_answer;
        }
        if (now.auto_close != was.auto_close) {
            fail(who, "the test seam Dialog_Auto_Close_Ms at " + std::to_string(now.auto_close) +
                          " instead of " + std::to_string(was.auto_close));
            Dialog_Auto_Close_Ms = was.auto_close;
        }
        if (now.http_limit != was.http_limit) {
            fail(who, "the test seam Http_Time_Limit_Ms at " + std::to_string(now.http_limit) +
                          " instead of " + std::to_string(was.http_limit));
            Http_Time_Limit_Ms = was.http_limit;
        }
        if (now.language != was.language) {
            fail(who, "the message boxes' language at " + std::to_string(now.language) + " instead of " +
                          std::to_string(was.language));
            Msg_Box_Set_Language(uint8_t(was.language));
        }
        if (now.log_at_start != was.log_at_start) {
            fail(who, "the log's file, mirror, default folder or clock set (Log_Reset puts them back)");
            Log_Reset();
        }
        const auto& settings = doc_settings();
        for (size_t i = 0; i < settings.size(); ++i) {
            if (now.doc[i] == was.doc[i])
                continue;
            std::ostringstream what;
            what << "the document setting " << settings[i].name << " at " << now.doc[i] << " instead of "
                 << was.doc[i];
            fail(who, what.str());
            settings[i].set(was.doc[i]);
        }
    }

    static void check_environment(const Snapshot& before, const std::string& who)
    {
        const auto now = environment_now();
        std::vector<std::string> changes;
        for (const auto& [name, value] : now) {
            auto it = before.env.find(name);
            if (it == before.env.end())
                changes.push_back(name + " set (to \"" + value + "\")");
            else if (it->second != value)
                changes.push_back(name + " changed (from \"" + it->second + "\" to \"" + value + "\")");
        }
        for (const auto& [name, value] : before.env)
            if (!now.count(name))
                changes.push_back(name + " unset");
        if (changes.empty())
            return;
        std::string list;
        for (const auto& c : changes)
            list += "\n  " + c;
        fail(who, "environment variables:" + list);
        for (const auto& [name, value] : now)
            if (!before.env.count(name))
                ::unsetenv(name.c_str());
        for (const auto& [name, value] : before.env)
            ::setenv(name.c_str(), value.c_str(), 1);
    }

    static void check_queue(const std::string& who)
    {
        QueueCatcher catcher;
        qApp->installEventFilter(&catcher);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        qApp->removeEventFilter(&catcher);
        if (catcher.caught.empty())
            return;
        std::string list;
        for (const auto& c : catcher.caught)
            list += "\n  a queued call to " + c;
        fail(who, std::to_string(catcher.caught.size()) + " queued calls not yet run (dropped):" + list);
    }

    static void check_timers(const Snapshot& before, const std::string& who)
    {
        std::vector<std::string> left;
        // A single-shot timer without an object of its own is a child of the dispatcher until it fires; it
        // may call into what the test has already left, so it is deleted unfired.
        if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(qApp->thread())) {
            const QObjectList children = d->children();
            for (QObject* c : children) {
                if (before.single_shots.count(c) ||
                    std::strcmp(c->metaObject()->className(), "QSingleShotTimer"))
                    continue;
                const bool spent = single_shot_is_spent(d, c);
                int ms = -1;
                for (const auto& t : d->registeredTimers(c))
                    ms = d->remainingTime(t.timerId);
                delete c;
                if (!spent)
                    left.push_back("a single-shot timer due in " + std::to_string(ms) +
                                   " ms (deleted unfired)");
            }
        }
        for (const auto& [key, interval] : timers_now()) {
            if (before.timers.count(key))
                continue;
            if (std::strcmp(key.first->metaObject()->className(), "QSingleShotTimer") == 0 ||
                long_lived_timer_owner(key.first))
                continue;
            left.push_back("a timer of " + std::to_string(interval) + " ms on " + describe(key.first));
        }
        if (left.empty())
            return;
        std::string list;
        for (const auto& l : left)
            list += "\n  " + l;
        fail(who, "timers running:" + list);
    }

    static void check_widgets(const Snapshot& before, const std::string& who)
    {
        std::string list;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !before.shown.count(w))
                list += "\n  " + describe(w) + " \"" + w->windowTitle().toStdString() + "\"";
        if (!list.empty())
            fail(who, "top-level widgets shown:" + list);
    }

    static std::vector<std::string> new_threads(const Snapshot& before)
    {
        std::vector<std::string> out;
        for (const auto& [tid, name] : threads_now())
            if (!before.threads.count(tid) && !long_lived_thread(name) && !library_thread(tid))
                out.push_back(tid + " \"" + name + "\"");
        return out;
    }

    static void check_threads(const Snapshot& before, const std::string& who)
    {
        // A thread the test has told to end may need a moment on a busy machine; one still running after
        // the grace was left running.
        using namespace std::chrono;
        const auto until = steady_clock::now() + seconds(5);
        auto left = new_threads(before);
        while (!left.empty() && steady_clock::now() < until) {
            std::this_thread::sleep_for(milliseconds(10));
            left = new_threads(before);
        }
        if (left.empty())
            return;
        std::string list;
        for (const auto& l : left)
            list += "\n  thread " + l;
        fail(who, "threads running:" + list);
    }

    void check_files(const Snapshot& before, const std::string& who) const
    {
        std::set<std::string> added;
        for (const auto& f : files_now(m_root))
            if (!before.files.count(f) && !library_cache(m_root, f) && !brand_folder(m_root, f))
                added.insert(f);
        std::string list;
        int shown = 0;
        for (const auto& f : added) {
            // A new folder stands for what is in it, told by its count and first entry.
            bool inside_new = false;
            for (fs::path p = fs::path(f).parent_path(); !p.empty() && !inside_new; p = p.parent_path())
                inside_new = added.count(p.string()) > 0;
            if (inside_new)
                continue;
            if (++shown > 20)
                continue;
            list += "\n  " + f;
            int inside = 0;
            std::string first;
            for (auto it = added.upper_bound(f); it != added.end() && it->rfind(f + "/", 0) == 0; ++it)
                if (inside++ == 0)
                    first = it->substr(f.size() + 1);
            if (inside)
                list += " (holding " + std::to_string(inside) + ": " + first + (inside > 1 ? ", ...)" : ")");
        }
        if (shown > 20)
            list += "\n  and " + std::to_string(shown - 20) + " more";
        if (shown)
            fail(who, "files in the run's home folder " + m_root.string() + ":" + list);
    }

    // What a test left has been told at its end; the suite's own check tells only what its set-up and
    // tear-down left.
    void absorb_into_suite(const Snapshot& test_start)
    {
        const Snapshot now = take();
        for (const auto& t : now.threads)
            if (!test_start.threads.count(t.first))
                m_suite.threads.insert(t);
        for (const auto& f : now.files)
            if (!test_start.files.count(f))
                m_suite.files.insert(f);
        for (const auto& t : now.timers)
            if (!test_start.timers.count(t.first))
                m_suite.timers.insert(t);
        for (QObject* o : now.single_shots)
            m_suite.single_shots.insert(o);
        for (QWidget* w : now.shown)
            if (!test_start.shown.count(w))
                m_suite.shown.insert(w);
    }

    fs::path m_root;
    Snapshot m_suite;
    Snapshot m_test;
};

} // namespace

void Leak_Guard_Install_Hooks()
{
    if (g_objects || qtHookData[1] <= quintptr(Hook_Remove_QObject))
        return;
    g_objects = new std::unordered_set<QObject*>;
    g_library_objects = new std::unordered_set<QObject*>;
    g_next_add = reinterpret_cast<ObjectHook>(qtHookData[Hook_Add_QObject]);
    g_next_remove = reinterpret_cast<ObjectHook>(qtHookData[Hook_Remove_QObject]);
    qtHookData[Hook_Add_QObject] = reinterpret_cast<quintptr>(&on_add);
    qtHookData[Hook_Remove_QObject] = reinterpret_cast<quintptr>(&on_remove);
}

void Leak_Guard_Keep_Folder(const fs::path& folder)
{
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(folder, ec);
    std::lock_guard<std::mutex> hold(g_kept_lock);
    g_kept_folders.push_back(ec ? folder.lexically_normal() : real);
}

bool Leak_Guard_Library_Start(const std::function<bool()>& start)
{
    std::unordered_set<QObject*> before;
    if (g_objects) {
        std::lock_guard<std::mutex> hold(g_objects_lock);
        before = *g_objects;
    }
    const bool ok = start();
    if (g_objects) {
        std::lock_guard<std::mutex> hold(g_objects_lock);
        for (QObject* o : *g_objects)
            if (!before.count(o))
                g_library_objects->insert(o);
    }
    return ok;
}

void Leak_Guard_Listen(const fs::path& root)
{
    // ThreadSanitizer starts a thread of its own at the first thread the program makes; one thread made and
    // ended here puts it in place before the first test, which would otherwise be charged with it.
    std::thread([] {}).join();
    // What the application's construction made (the platform plugin's connection with its focus timer
    // among them) is the process's, whenever it starts a timer.
    if (g_objects) {
        std::lock_guard<std::mutex> hold(g_objects_lock);
        g_library_objects->insert(g_objects->begin(), g_objects->end());
    }
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(root, ec);
    ::testing::UnitTest::GetInstance()->listeners().Append(new LeakGuard(ec ? root : real));
}
