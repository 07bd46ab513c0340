/*
 * Holds a libcurl session together with the connection state and error texts around it. Connect
 * creates the multi handle and fixes the proxy settings for as long as it lives; Disconnect frees
 * it, so the next Connect picks up changed settings. Status codes enter through Status_Callback
 * and become states in Set_State, which passes the event and the status bar text to Ui_Post.
 * Raise_Error drops the state to fsNoconnection and then either stays silent or throws
 * EWinInetError.
 */
#include "VCL_SimpleFTP_wininetcontrol.h"

#include "WorkRelay.h"

#include <QStatusBar>

#include <curl/curl.h>

#include <mutex>

namespace {

// Constructors running on several threads wait here until the single initialisation is done.
void curl_global()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Replaces the first "%s" by plain text search, so percent signs inside the host name are not read
// as formats. A text without "%s" comes back unchanged.
String format_host(const char* fmt, const String& a)
{
    String out = fmt;
    size_t at = out.find("%s");
    if (at != String::npos)
        out.replace(at, 2, a);
    return out;
}

} // namespace

TWinInetControl::TWinInetControl()
{
    curl_global();
}

TWinInetControl::~TWinInetControl()
{
    // The handle is freed here without going through Disconnect, so destruction sends out no state
    // change.
    m_destroying = true;
    if (m_session) {
        curl_multi_cleanup(m_session);
        m_session = nullptr;
    }
}

// True means the state was already fsConnected. Creating the session still returns false, because
// the state moves on later through Set_State.
bool TWinInetControl::Connect()
{
    if (m_state == fsConnected)
        return true;
    if (!m_session) {
        m_session = curl_multi_init();
        if (!m_session)
            return false;
        // Taken only when the handle is created; a later SetResolveNames or ProxyName change waits
        // for a Disconnect and a new Connect.
        m_session_access = m_resolve_names;
        m_session_proxy = m_resolve_names == rnProxy ? ProxyName : String();
        // The bypass list is one entry per line here; the transfer library wants commas.
        m_session_bypass.clear();
        for (const String& line : ProxyBypassList.Strings) {
            if (line.empty())
                continue;
            // The comma goes in front of each entry but the first, and empty lines are skipped:
            // "a", "", "b" becomes "a,b".
            if (!m_session_bypass.empty())
                m_session_bypass += ",";
            m_session_bypass += line;
        }
    }
    return false;
}

// May be called repeatedly: with no session there is nothing to free, and Set_State ignores an
// unchanged state.
bool TWinInetControl::Disconnect()
{
    if (m_session) {
        curl_multi_cleanup(m_session);
        m_session = nullptr;
    }
    if (!m_destroying)
        Set_State(fsNoconnection);
    return true;
}

void TWinInetControl::Raise_Error(uint32_t Code)
{
    // Comes before the silent return, so callers without exceptions can still see the failure in
    // the state.
    Set_State(fsNoconnection);
    if (SilentExceptions)
        return;
    String text;
    switch (Code) {
    case ERROR_INTERNET_TIMEOUT:
        text = format_host("Connection to %s timed out", HostName);
        break;
    case ERROR_INTERNET_INTERNAL_ERROR:
        text = "Internal WININET error";
        break;
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
        text = format_host("Unable to resolve host name '%s'", HostName);
        break;
    case ERROR_INTERNET_INCORRECT_USER_NAME:
        // Filled in one pass: a user name holding "%s" must not take the host name in.
        text = "Bad user name: '" + UserName + "' connecting to " + HostName;
        break;
    case ERROR_INTERNET_INCORRECT_PASSWORD:
        text = format_host("Bad password connecting to %s", HostName);
        break;
    case ERROR_INTERNET_LOGIN_FAILURE:
    case ERROR_INTERNET_CANNOT_CONNECT:
        text = format_host("Unable to connect to %s", HostName);
        break;
    default:
        text = format_host("General Connection Error to %s", HostName);
        break;
    }
    throw EWinInetError(text);
}

// Codes outside this table leave the state as it is.
void TWinInetControl::Status_Callback(uint32_t Status, uintptr_t Info, uint32_t InfoLength)
{
    (void)Info;
    (void)InfoLength;
    switch (Status) {
    case INTERNET_STATUS_RESOLVING_NAME:
        Set_State(fsResolvingName);
        break;
    case INTERNET_STATUS_NAME_RESOLVED:
        Set_State(fsNameResolved);
        break;
    case INTERNET_STATUS_CONNECTING_TO_SERVER:
        Set_State(fsConnecting);
        break;
    case INTERNET_STATUS_CONNECTED_TO_SERVER:
        Set_State(fsConnected);
        break;
    case INTERNET_STATUS_CLOSING_CONNECTION:
        Set_State(fsDisconnecting);
        break;
    case INTERNET_STATUS_CONNECTION_CLOSED:
        Set_State(fsNoconnection);
        break;
    default:
        break;
    }
}

bool TWinInetControl::Set_State(TWinInetState NewState)
{
    // A repeated status stops here, so handlers hear of real changes only.
    if (NewState == m_state)
        return false;
    m_state = NewState;
    // Two hand-overs, the handler called through a copy: a handler that deletes the component deletes
    // OnStateChange with it, and the status bar's part is then dropped with the rest.
    Ui_Post([this, NewState] {
        if (const TStateChangeEvent handler = OnStateChange)
            handler(this, NewState);
    });
    // The text is built now and stored in the closure, so it still matches this change if the
    // state has moved on by the time it is shown.
    Ui_Post([this, text = State_Text()] {
        if (QuickProgress && QuickStatus)
            QuickStatus->showMessage(QString::fromStdString(text));
    });
    return true;
}

void TWinInetControl::Ui_Post(std::function<void()> Fn)
{
    if (m_relay)
        m_relay->Post(std::move(Fn));
    else
        Fn();
}

String TWinInetControl::State_Text() const
{
    switch (m_state) {
    case fsDisconnecting:
        return format_host("Disconnecting from %s", HostName);
    case fsNoconnection:
        return "No connection";
    case fsConnecting:
        return format_host("Connecting to %s", HostName);
    case fsConnected:
        return format_host("Connected to %s", HostName);
    case fsResolvingName:
        return format_host("Resolving name %s", HostName);
    case fsNameResolved:
        return format_host("Resolved name %s", HostName);
    }
    // Reached only by a value outside the enum, since each named state returns above.
    return "Unknown state!  Contact support ...";
}

String TWinInetControl::Last_Response_Text() const
{
    return m_last_response.empty() ? String("No error description available") : m_last_response;
}
