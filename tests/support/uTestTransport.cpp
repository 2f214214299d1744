/*
 * Points libcurl handles at loopback servers and a test CA. The routing functions change one
 * process-wide settings object under its lock and rebuild the list libcurl needs.
 * ApplyCurlTransport copies those settings under the lock, runs a due action without it, then
 * applies them to the handle.
 */
#include "uTestTransport.h"

#include "uCurlTransport.h"
#include "uTestCertificates.h"

#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace
{

struct TListFree {
    void operator()(curl_slist *List) const { curl_slist_free_all(List); }
};

// libcurl keeps a pointer to the CONNECT_TO list for the life of the handle, so every list ever
// built stays alive until exit; settings change rarely, a handful of times per test program.
struct TTransportSettings {
    std::mutex Lock;
    std::string CaFile;
    std::map<std::string, uint16_t> Routes; // "host:port" -> loopback port
    curl_slist *Current = nullptr;
    // Counts down with each request while an action is pending.
    int RequestsBeforeAction = 0;
    std::function<void()> Action;
    // While set, requests made by the action itself neither count nor start another action.
    bool InAction = false;
    std::vector<std::unique_ptr<curl_slist, TListFree>> Built;

    void Rebuild()
    {
        curl_slist *List = nullptr;
        for (const auto &[From, To] : Routes) {
            curl_slist *Grown = curl_slist_append(List, (From + ":127.0.0.1:" + std::to_string(To)).c_str());
            if (!Grown) {
                // A failed append leaves the earlier entries allocated, so they are freed here.
                curl_slist_free_all(List);
                throw std::bad_alloc();
            }
            List = Grown;
        }
        Built.emplace_back(List);
        Current = List;
    }
};

TTransportSettings &Settings()
{
    static TTransportSettings Instance;
    return Instance;
}

} // namespace

void RouteTestHost(const std::string &Host, uint16_t Port, uint16_t LoopbackPort)
{
    TTransportSettings &S = Settings();
    std::lock_guard Guard(S.Lock);
    S.Routes[Host + ":" + std::to_string(Port)] = LoopbackPort;
    S.Rebuild();
}

void RouteProviderHostsTo(uint16_t LoopbackPort)
{
    TTransportSettings &S = Settings();
    std::lock_guard Guard(S.Lock);
    for (const std::string &Host : ProviderTestHosts())
        S.Routes[Host + ":443"] = LoopbackPort;
    S.Rebuild();
}

void SetTestTransportCA(const std::string &CaFile)
{
    TTransportSettings &S = Settings();
    std::lock_guard Guard(S.Lock);
    S.CaFile = CaFile;
}

void ClearTestTransport()
{
    TTransportSettings &S = Settings();
    std::lock_guard Guard(S.Lock);
    S.CaFile.clear();
    S.Routes.clear();
    // Only the current list is dropped; Built keeps it alive for handles still pointing to it.
    S.Current = nullptr;
}

void RunBeforeRequest(int Nth, std::function<void()> Action)
{
    TTransportSettings &S = Settings();
    std::lock_guard Guard(S.Lock);
    S.RequestsBeforeAction = Nth;
    S.Action = std::move(Action);
}

CURLcode ApplyCurlTransport(CURL *Handle)
{
    std::string CaFile;
    curl_slist *Routes = nullptr;
    std::function<void()> Due;
    TTransportSettings &S = Settings();
    {
        std::lock_guard Guard(S.Lock);
        CaFile = S.CaFile;
        Routes = S.Current;
        // With Nth 2, the first request lowers the count to 1 and the second to 0, which runs the
        // action. Nth of 1 or less runs it at the next request.
        if (S.Action && !S.InAction && --S.RequestsBeforeAction <= 0) {
            Due = std::move(S.Action);
            // A moved-from std::function has an unspecified value, so it is emptied explicitly to
            // run only once.
            S.Action = nullptr;
            S.InAction = true;
        }
    }
    if (Due) {
        // Outside the lock: the action's own requests come through here again.
        struct TDone {
            TTransportSettings &S;
            // Resets the flag even when the action throws; otherwise later actions would never
            // start.
            ~TDone()
            {
                std::lock_guard Guard(S.Lock);
                S.InAction = false;
            }
        } Done{S};
        Due();
    }
    if (CaFile.empty())
        CaFile = SharedTestCA().CaFile();
    // libcurl copies this string, so the local may go out of scope, unlike the route list below.
    CURLcode Result = curl_easy_setopt(Handle, CURLOPT_CAINFO, CaFile.c_str());
    if (Result == CURLE_OK && Routes)
        Result = curl_easy_setopt(Handle, CURLOPT_CONNECT_TO, Routes);
    return Result;
}
