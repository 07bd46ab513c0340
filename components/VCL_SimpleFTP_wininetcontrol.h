// The Internet-session base of the HTTP component: owns the session (a libcurl multi handle that keeps the
// connection cache), the connection state with its texts and event, the proxy choice the session was opened
// with, and the error reporting (results and events with SilentExceptions, exceptions without).
#pragma once

#include "Classes.h"
#include "Types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>

class QProgressBar;
class QStatusBar;
class TWorkRelay;

typedef void CURLM;

enum TWinInetState : uint8_t
{
    fsDisconnecting,
    fsNoconnection,
    fsConnecting,
    fsConnected,
    fsResolvingName,
    fsNameResolved
};
enum TResolveNames : uint8_t
{
    rnLocal,
    rnPreConfig,
    rnProxy
};

// Session status codes as the status callback receives them.
enum : uint32_t
{
    INTERNET_STATUS_RESOLVING_NAME = 10,
    INTERNET_STATUS_NAME_RESOLVED = 11,
    INTERNET_STATUS_CONNECTING_TO_SERVER = 20,
    INTERNET_STATUS_CONNECTED_TO_SERVER = 21,
    INTERNET_STATUS_CLOSING_CONNECTION = 50,
    INTERNET_STATUS_CONNECTION_CLOSED = 51,
};
// Error codes of Raise_Error's table.
enum : uint32_t
{
    ERROR_INTERNET_TIMEOUT = 12002,
    ERROR_INTERNET_INTERNAL_ERROR = 12004,
    ERROR_INTERNET_NAME_NOT_RESOLVED = 12007,
    ERROR_INTERNET_INCORRECT_USER_NAME = 12013,
    ERROR_INTERNET_INCORRECT_PASSWORD = 12014,
    ERROR_INTERNET_LOGIN_FAILURE = 12015,
    ERROR_INTERNET_CANNOT_CONNECT = 12029,
};

class EWinInetError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TWinInetControl;
using TNotifyEvent = std::function<void(TWinInetControl* Sender)>;
using TStateChangeEvent = std::function<void(TWinInetControl* Sender, TWinInetState NewState)>;

class TWinInetControl
{
public:
    TWinInetControl();
    virtual ~TWinInetControl();
    TWinInetControl(const TWinInetControl&) = delete;
    TWinInetControl& operator=(const TWinInetControl&) = delete;

    // Connect retries and time-out apply to the open session at once.
    uint32_t ConnectRetries() const { return m_connect_retries; }
    void SetConnectRetries(uint32_t Value) { m_connect_retries = Value; }
    uint32_t ConnectTimeout() const { return m_connect_timeout; }
    void SetConnectTimeout(uint32_t Value) { m_connect_timeout = Value ? Value : 300000; }
    bool EnableCache() const { return m_enable_cache; }
    void SetEnableCache(bool Value) { m_enable_cache = Value; }
    void SetResolveNames(TResolveNames Value) { m_resolve_names = Value; }
    TResolveNames ResolveNames() const { return m_resolve_names; }
    void SetProxyBypassList(const TStringList& Lines) { ProxyBypassList = Lines; }

    String HostName;
    String UserName;
    String Password;
    String AgentName = "Bramel (wininet)";
    int32_t Port = 0;
    String ProxyName;
    TStringList ProxyBypassList;
    bool QuickProgress = false;
    QProgressBar* QuickProgressMinor = nullptr;
    QStatusBar* QuickStatus = nullptr;
    bool SilentExceptions = true;
    TNotifyEvent OnConnected;
    TStateChangeEvent OnStateChange;

    virtual bool Connect();
    virtual bool Disconnect();
    virtual void Show_Progress() = 0;
    virtual void Raise_Error(uint32_t Code);
    virtual void Status_Callback(uint32_t Status, uintptr_t Info, uint32_t InfoLength);

    // The state changes at once; OnStateChange and the status bar are told on the thread that started the
    // request.
    bool Set_State(TWinInetState NewState);
    TWinInetState State() const { return m_state; }
    String State_Text() const;
    String Last_Response_Text() const;
    bool Destroying() const { return m_destroying; }

protected:
    CURLM* Session() const { return m_session; }
    // The proxy the session was opened with (kept until Disconnect).
    TResolveNames Session_Access() const { return m_session_access; }
    const String& Session_Proxy() const { return m_session_proxy; }
    const String& Session_Bypass() const { return m_session_bypass; }
    bool Request_Reload() const { return !m_enable_cache; }
    String m_last_response; // the last error text the transfer library gave
    bool m_destroying = false;
    // While a request runs on its own thread: what the caller's thread must do goes through it.
    TWorkRelay* m_relay = nullptr;
    // Runs Fn on the thread that started the request (later, in order); outside a request at once.
    void Ui_Post(std::function<void()> Fn);

private:
    CURLM* m_session = nullptr;
    std::atomic<TWinInetState> m_state{fsNoconnection};
    TResolveNames m_resolve_names = rnLocal;
    TResolveNames m_session_access = rnLocal;
    String m_session_proxy;
    String m_session_bypass;
    uint32_t m_connect_retries = 3;
    uint32_t m_connect_timeout = 300000;
    bool m_enable_cache = false;
};
