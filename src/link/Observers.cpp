// The client's observers: each added with a token and removed by it. Calls are made without
// any lock held; each call is marked in flight so that removing an observer can wait for it.
#include "link/LogicClient.h"

#include <algorithm>

int CLogicClient::AddObserver(tallyro::ObserverFunction function, tallyro::IObserverWindow* window)
{
    auto observer = std::make_shared<Observer>();
    observer->function = std::move(function);
    observer->window = window;
    std::lock_guard<std::mutex> lock(m_observerLock);
    observer->token = m_nNextToken++;
    m_observers.push_back(observer);
    return observer->token;
}

void CLogicClient::RemoveObserver(int token)
{
    std::unique_lock<std::mutex> lock(m_observerLock);
    auto found = std::find_if(m_observers.begin(), m_observers.end(),
                              [token](const ObserverPtr& o) { return o->token == token; });
    if (found == m_observers.end()) {
        return;
    }
    ObserverPtr observer = *found;
    m_observers.erase(found);
    observer->removed = true;
    // A call on this very thread is the caller's own: waiting for it would never end.
    const std::thread::id self = std::this_thread::get_id();
    m_observerIdle.wait(lock, [&] {
        return std::all_of(observer->callers.begin(), observer->callers.end(),
                           [self](std::thread::id caller) { return caller == self; });
    });
}

void CLogicClient::SetObserver(tallyro::ObserverFunction function, tallyro::IObserverWindow* window)
{
    int previous = 0;
    {
        std::lock_guard<std::mutex> lock(m_observerLock);
        previous = m_nSetObserverToken;
        m_nSetObserverToken = 0;
    }
    RemoveObserver(previous);
    if (function) {
        int token = AddObserver(std::move(function), window);
        std::lock_guard<std::mutex> lock(m_observerLock);
        m_nSetObserverToken = token;
    }
}

std::vector<CLogicClient::ObserverPtr> CLogicClient::Observers() const
{
    std::lock_guard<std::mutex> lock(m_observerLock);
    return m_observers;
}

bool CLogicClient::BeginCall(const ObserverPtr& observer)
{
    std::lock_guard<std::mutex> lock(m_observerLock);
    if (observer->removed) {
        return false;
    }
    observer->callers.push_back(std::this_thread::get_id());
    return true;
}

void CLogicClient::EndCall(const ObserverPtr& observer)
{
    {
        std::lock_guard<std::mutex> lock(m_observerLock);
        auto& callers = observer->callers;
        callers.erase(std::find(callers.begin(), callers.end(), std::this_thread::get_id()));
    }
    m_observerIdle.notify_all();
}

void CLogicClient::NotifyObserver(CAnalyze* analyzer)
{
    for (const ObserverPtr& observer : Observers()) {
        if (!BeginCall(observer)) {
            continue;
        }
        try {
            observer->function(tallyro::kNotifyAnalyzed, analyzer, observer->window);
        } catch (...) {
            // An observer that throws misses this notification; the others still get it.
        }
        EndCall(observer);
    }
}
